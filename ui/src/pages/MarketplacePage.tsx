export { default } from "./Marketplace/MarketplacePage";
