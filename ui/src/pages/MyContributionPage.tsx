import { PagePlaceholder } from "./PagePlaceholder";

export default function MyContributionPage() {
  return <PagePlaceholder title="My Contribution" />;
}
