import type { MouseEvent } from "react";
import { Button, Card, Popconfirm, Spin, Tooltip } from "antd";
import {
  CopyOutlined,
  DeleteOutlined,
  DownloadOutlined,
  EditOutlined,
  FileOutlined,
  FileZipOutlined,
  FolderFilled,
  LoadingOutlined,
} from "@ant-design/icons";
import type { FileItem } from "../types";
import { formatBytes, isFolder, isZipName } from "./fileView";

export const ACCENT = "#35b729";

export interface FileCardProps {
  item: FileItem;
  onOpen: (item: FileItem) => void;
  onContextMenu: (e: MouseEvent, item: FileItem) => void;
  onRename: (item: FileItem) => void;
  /** Without it the delete button asks nothing and does nothing. */
  onDelete?: (item: FileItem) => void;
  onCopy: (item: FileItem) => void;
  onDownload: (item: FileItem) => void;
  onExpand?: (item: FileItem) => void;
  isZipLoading: boolean;
}

export function FileCard({ item, onOpen, onContextMenu, onRename, onDelete, onCopy, onDownload, onExpand, isZipLoading }: FileCardProps) {
  const folder = isFolder(item);
  const zip = !!onExpand && isZipName(item.name);
  const icon = (node: React.ReactNode, title: string, onClick: () => void, danger = false) => (
    <Tooltip title={title}>
      <Button type="text" size="small" danger={danger} icon={node} aria-label={title} onClick={onClick} />
    </Tooltip>
  );
  return (
    <Card
      hoverable
      className="glass-card"
      styles={{ body: { padding: "12px 12px 0 12px" } }}
      onClick={() => folder && onOpen(item)}
      onContextMenu={(e) => onContextMenu(e, item)}
      data-testid="file-card"
      data-name={item.name}
    >
      <div className="tw-flex tw-flex-col tw-items-center tw-gap-1 tw-text-center">
        {folder ? (
          <FolderFilled style={{ fontSize: 40, color: ACCENT }} />
        ) : (
          <FileOutlined style={{ fontSize: 40, color: ACCENT }} />
        )}
        <Tooltip title={item.name}>
          <div className="tw-w-full tw-truncate tw-font-bold tw-text-white">{item.name}</div>
        </Tooltip>
        <div className="tw-text-xs tw-text-white/50">{folder ? "-" : formatBytes(item.size)}</div>
      </div>
      <div
        className="tw-mt-2 tw-flex tw-justify-center tw-gap-1 tw-border-t tw-border-white/10 tw-py-1"
        onClick={(e) => e.stopPropagation()}
      >
        {icon(<CopyOutlined />, "Copy", () => onCopy(item))}
        {icon(<DownloadOutlined />, "Download", () => onDownload(item))}
        {icon(<EditOutlined />, "Rename", () => onRename(item))}
        <Popconfirm
          title={`Delete ${item.name}?`}
          description="This action cannot be undone."
          okText="Delete"
          okButtonProps={{ danger: true }}
          disabled={!onDelete}
          onConfirm={() => onDelete?.(item)}
        >
          <Tooltip title="Delete">
            <Button type="text" size="small" danger icon={<DeleteOutlined />} aria-label="Delete" />
          </Tooltip>
        </Popconfirm>
        {zip &&
          icon(
            isZipLoading ? <Spin indicator={<LoadingOutlined spin />} size="small" /> : <FileZipOutlined />,
            "Expand ZIP",
            () => onExpand?.(item),
          )}
      </div>
    </Card>
  );
}
