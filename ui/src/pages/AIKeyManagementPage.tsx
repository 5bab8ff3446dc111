import { PagePlaceholder } from "./PagePlaceholder";

export default function AIKeyManagementPage() {
  return <PagePlaceholder title="AI Keys" />;
}
