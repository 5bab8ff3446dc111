import { PagePlaceholder } from "./PagePlaceholder";

export default function InstanceDetailsPage() {
  return <PagePlaceholder title="Workspace" />;
}
