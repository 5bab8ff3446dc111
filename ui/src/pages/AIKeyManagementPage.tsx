// "/ai-keys" lives in ./AIKeys.
export { default } from "./AIKeys/AIKeyManagementPage";
