import { Breadcrumb, Button, Input, Switch, Tooltip } from "antd";
import {
  AppstoreAddOutlined,
  ArrowUpOutlined,
  CloudUploadOutlined,
  EyeOutlined,
  FileOutlined,
  FolderAddOutlined,
  FolderOpenOutlined,
  FolderOutlined,
  HomeOutlined,
  ReloadOutlined,
} from "@ant-design/icons";
import { breadcrumbs } from "../remotePaths";
import { ACCENT } from "./FileCard";

export interface FileToolbarProps {
  shownFolder: string;
  showHidden: boolean;
  setShowHidden: (v: boolean) => void;
  showFiles: boolean;
  setShowFiles: (v: boolean) => void;
  search: string;
  setSearch: (v: string) => void;
  itemCount: number;
  busy: boolean;
  transferRunning: boolean;
  canAddApplication: boolean;
  onRefresh: () => void;
  onOpenPath: (path: string) => void;
  onUp: () => void;
  onAddFolder: () => void;
  onUploadFiles: () => void;
  onUploadFolder: () => void;
  onAddApplication: () => void;
}

const muted = "rgba(255,255,255,0.4)";

export function FileToolbar(p: FileToolbarProps) {
  const crumbs = breadcrumbs(p.shownFolder);
  const items = [
    { title: <HomeOutlined aria-label="Home" />, onClick: () => p.onOpenPath("/") },
    ...crumbs.map((c) => ({
      title: c.label,
      onClick: c.path === p.shownFolder ? undefined : () => p.onOpenPath(c.path),
    })),
  ].map((it) => ({ ...it, className: it.onClick ? "tw-cursor-pointer" : undefined }));

  return (
    <div className="glass-panel tw-flex tw-flex-col tw-gap-4">
      <div className="tw-flex tw-flex-wrap tw-items-center tw-justify-between tw-gap-3">
        <div className="tw-flex tw-items-center tw-gap-2">
          <FolderOutlined style={{ color: ACCENT, fontSize: 20 }} />
          <h3 className="tw-m-0 tw-text-lg tw-font-semibold tw-text-white">Files and Folders</h3>
        </div>
        <div className="tw-flex tw-flex-wrap tw-items-center tw-gap-4">
          <label className="tw-flex tw-items-center tw-gap-2 tw-text-white/80">
            <EyeOutlined style={{ color: p.showHidden ? ACCENT : muted }} />
            Hidden Items
            <Switch size="small" checked={p.showHidden} onChange={p.setShowHidden} />
          </label>
          <label className="tw-flex tw-items-center tw-gap-2 tw-text-white/80">
            <FileOutlined style={{ color: p.showFiles ? ACCENT : muted }} />
            Show Files
            <Switch size="small" checked={p.showFiles} onChange={p.setShowFiles} />
          </label>
          <Button type="primary" icon={<AppstoreAddOutlined />} disabled={!p.canAddApplication} onClick={p.onAddApplication}>
            Add Application
          </Button>
          <Button icon={<ReloadOutlined spin={p.busy} />} onClick={p.onRefresh}>
            Refresh
          </Button>
        </div>
      </div>
      <div className="tw-flex tw-flex-wrap tw-items-center tw-gap-3">
        <Button icon={<HomeOutlined />} onClick={() => p.onOpenPath("/")}>
          Go to Root
        </Button>
        <div className="tw-min-w-[160px] tw-flex-1 tw-rounded-lg tw-border tw-border-white/10 tw-px-3 tw-py-1.5" data-testid="breadcrumb">
          <Breadcrumb items={items} />
        </div>
        <Tooltip title="Up one level">
          <Button icon={<ArrowUpOutlined />} aria-label="Up one level" disabled={p.shownFolder === "/"} onClick={p.onUp} />
        </Tooltip>
        <Input
          allowClear
          placeholder="Search..."
          value={p.search}
          onChange={(e) => p.setSearch(e.target.value)}
          className="tw-w-48"
        />
        <span className="tw-text-white/60">Item Count: {p.itemCount}</span>
        <Button icon={<FolderAddOutlined />} onClick={p.onAddFolder}>
          Add Folder
        </Button>
        <Button icon={<CloudUploadOutlined />} loading={p.transferRunning} onClick={p.onUploadFiles}>
          Upload Files
        </Button>
        <Button icon={<FolderOpenOutlined />} loading={p.transferRunning} onClick={p.onUploadFolder}>
          Upload Folder
        </Button>
      </div>
    </div>
  );
}
