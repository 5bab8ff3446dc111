import { PagePlaceholder } from "./PagePlaceholder";

export default function MarketplacePage() {
  return <PagePlaceholder title="Marketplace" />;
}
