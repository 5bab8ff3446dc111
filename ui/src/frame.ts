// What the frame offers pages: one import for the bridge, the shell binding,
// the local store, the shared components and the toast function.
export { default as toast } from "react-hot-toast";
export { ErrorBoundary } from "./components/ErrorBoundary";
export { Modal } from "./components/Modal";
export { GlassContainer } from "./components/GlassContainer";
export {
  CardGridSkeleton,
  ContentSkeleton,
  SkeletonBox,
  SkeletonCard,
  SkeletonCircle,
  SkeletonLine,
  SkeletonStatGrid,
  SkeletonTable,
  SkeletonTableRow,
} from "./components/Skeletons";
export { logoUrl } from "./app/logo";
export {
  addSocketListener,
  disableRootSFTP,
  enableRootSFTP,
  establishConnection,
  establishSshConnection,
  getActiveSFTPSessionId,
  getSocket,
  PageEvents,
  removeSocketListener,
  SshEventNames,
  type SocketFacade,
} from "./socket/socketService";
export { useShell, type ShellBinding } from "./shell/useShell";
export { ShellSessionKeys } from "./shell/keys";
export { checkCmdExit, stripAnsiColors, MarkerStatusReader, type ShellChunk } from "./shell/markers";
export { convertRootUserToSudo, exitShell, getCurrentPath, goToRoot, joinPath } from "./shell/helpers";
export { useIndexedDB } from "./store/useIndexedDB";
export { LocalStoreSchema, DB_NAME, DB_SCHEMA, DB_VERSION, type SavedConnection } from "./store/schema";
export { useWorkspaceContext, type WorkspaceContext, type UserDetails } from "./layouts/workspaceContext";
export { commands, invokeCommand, listenNativeEvent, openDialog, saveDialog, listenDragDrop } from "./platform";
