export { default } from "./StressTest/StressTestPage";
