import { PagePlaceholder } from "./PagePlaceholder";

export default function FolderDetailsPage() {
  return <PagePlaceholder title="Folder Details" />;
}
