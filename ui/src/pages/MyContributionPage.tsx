export { default } from "./Contributions/MyContributionPage";
