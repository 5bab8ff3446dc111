export { default } from "./Sequences/SequenceEditPage";
