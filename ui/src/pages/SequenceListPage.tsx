export { default } from "./Sequences/SequenceListPage";
