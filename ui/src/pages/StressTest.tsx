import { PagePlaceholder } from "./PagePlaceholder";

export default function StressTest() {
  return <PagePlaceholder title="Stress Test" />;
}
