import { PagePlaceholder } from "./PagePlaceholder";

export default function SequenceListPage() {
  return <PagePlaceholder title="Sequences" />;
}
