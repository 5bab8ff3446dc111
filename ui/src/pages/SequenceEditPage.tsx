import { PagePlaceholder } from "./PagePlaceholder";

export default function SequenceEditPage() {
  return <PagePlaceholder title="Sequence" />;
}
