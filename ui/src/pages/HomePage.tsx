export { default } from "./Home/HomePage";
