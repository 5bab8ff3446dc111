// The workspace of one server: the file browser, the console and the server
// tools as tabs. A tab is created when first opened (the console at once, so
// its shell opens as soon as the server is connected) and then stays mounted.

import { useEffect, useState } from "react";
import { Spin, Tabs } from "antd";
import { CloudServerOutlined, CodeOutlined, DatabaseOutlined, FolderOutlined, LoadingOutlined } from "@ant-design/icons";
import { motion } from "framer-motion";
import { ErrorBoundary, useWorkspaceContext } from "../../frame";
import { Console } from "../../terminal/Console";
import { ConnectionFailed } from "./ConnectionFailed";
import { FileManager } from "./fileManager/FileManager";
import { InfraDetails } from "../../tools/metrics/InfraDetails";
import { BackupManager } from "../../tools/backup/BackupManager";
import { useFileOperations } from "./useFileOperations";
import { useWorkspaceFiles } from "./useWorkspaceFiles";

/** Keeps the console laid out while its tab is hidden (see the style sheet). */
const CONSOLE_PANE_CLASS = "workspace-console-pane";

export default function InstanceDetailsPage() {
  const ctx = useWorkspaceContext();
  const ws = useWorkspaceFiles(ctx);
  const ops = useFileOperations(ws);
  const [activeTab, setActiveTab] = useState("1");
  const isRootUser = !!ctx.userDetails?.isRootUser;

  useEffect(() => setActiveTab("1"), [ctx.id]);

  if (!ctx.connection) {
    return (
      <div className="tw-flex tw-min-h-[60vh] tw-flex-col tw-items-center tw-justify-center tw-gap-4">
        <Spin indicator={<LoadingOutlined style={{ fontSize: 48, color: "#35b729" }} spin />} />
        <span className="tw-text-white/70">Loading connection details...</span>
      </div>
    );
  }

  // Nothing of the workspace works without its connection: the failure and a
  // way to try again stand where the file list would keep loading.
  if (ctx.connectionStatus === "error") {
    return <ConnectionFailed message={ctx.connectionError ?? "Connection failed"} onRetry={ctx.retryConnection} />;
  }

  const label = (icon: React.ReactNode, text: string) => (
    <span className="tw-flex tw-items-center tw-gap-2">
      {icon}
      {text}
    </span>
  );

  const items = [
    {
      key: "1",
      label: label(<FolderOutlined />, "File Manager"),
      children: (
        <ErrorBoundary name="File Manager">
          <FileManager
            files={ws.files}
            loading={ws.loading}
            fileLoading={ws.fileLoading}
            currentPath={ws.currentPath}
            fileManagerShell={ctx.fileManagerShell}
            onRefresh={() => void ws.loadFiles()}
            handleChangeFolder={(item) => void ws.handleChangeFolder(item)}
            addFolder={(name, close) => void ops.addFolder(name, close)}
            editFolder={(oldName, newName, close) => void ops.editFolder(oldName, newName, close)}
            deleteFolder={(item) => void ops.deleteFolder(item)}
            onExpand={ops.onExpand}
            onUpload={isRootUser ? () => void ops.onUpload() : undefined}
            isActive={activeTab === "1"}
          />
        </ErrorBoundary>
      ),
    },
    {
      key: "2",
      label: label(<CodeOutlined />, "Console"),
      forceRender: true,
      className: CONSOLE_PANE_CLASS,
      children: (
        <ErrorBoundary name="Console">
          <Console isActive={activeTab === "2"} />
        </ErrorBoundary>
      ),
    },
    {
      key: "6",
      label: label(<CloudServerOutlined />, "Infra Details"),
      children: (
        <ErrorBoundary name="Infra Details">
          <InfraDetails isActive={activeTab === "6"} />
        </ErrorBoundary>
      ),
    },
    {
      key: "7",
      label: label(<DatabaseOutlined />, "Backup"),
      children: (
        <ErrorBoundary name="Backup Manager">
          <BackupManager userDetails={ctx.userDetails} />
        </ErrorBoundary>
      ),
    },
  ];

  return (
    <motion.div initial={{ opacity: 0, y: 20 }} animate={{ opacity: 1, y: 0 }} transition={{ duration: 0.4, ease: "easeOut" }}>
      <Tabs activeKey={activeTab} onChange={setActiveTab} items={items} data-testid="workspace-tabs" />
    </motion.div>
  );
}
