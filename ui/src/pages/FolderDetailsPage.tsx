export { default } from "./FolderDetails/FolderDetailsPage";
