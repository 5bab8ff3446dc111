import type { MouseEvent } from "react";
import { Button, Col, Row, Spin } from "antd";
import { CloudUploadOutlined, InboxOutlined, LoadingOutlined } from "@ant-design/icons";
import type { FileItem } from "../types";
import { ACCENT, FileCard } from "./FileCard";

interface Props {
  items: FileItem[];
  busy: boolean;
  searching: boolean;
  expanding: string | null;
  canExpand: boolean;
  onUploadFiles: () => void;
  onOpen: (item: FileItem) => void;
  onContextMenu: (e: MouseEvent, item: FileItem) => void;
  onRename: (item: FileItem) => void;
  onDelete?: (item: FileItem) => void;
  onCopy: (item: FileItem) => void;
  onDownload: (item: FileItem) => void;
  onExpand: (item: FileItem) => void;
}

// 2, 3, 4, 5, 6 and 8 cards a row from the smallest width to the largest.
const COLUMNS = {
  xs: { flex: "50%" },
  sm: { flex: "33.3333%" },
  md: { flex: "25%" },
  lg: { flex: "20%" },
  xl: { flex: "16.6666%" },
  xxl: { flex: "12.5%" },
};

export function FileGrid({ items, busy, searching, expanding, canExpand, onUploadFiles, ...card }: Props) {
  if (busy) {
    return (
      <div className="tw-flex tw-min-h-[300px] tw-flex-col tw-items-center tw-justify-center tw-gap-3">
        <Spin indicator={<LoadingOutlined style={{ fontSize: 48, color: ACCENT }} spin />} />
        <span className="tw-text-white/60">Loading files...</span>
      </div>
    );
  }
  if (items.length === 0) {
    return (
      <div className="glass-empty-state tw-gap-3">
        <InboxOutlined style={{ fontSize: 48, color: "rgba(255,255,255,0.3)" }} />
        {searching ? (
          <span className="tw-text-white/60">No results found</span>
        ) : (
          <>
            <span className="tw-text-white/60">Folder is empty</span>
            <Button type="primary" icon={<CloudUploadOutlined />} onClick={onUploadFiles}>
              Upload Files
            </Button>
          </>
        )}
      </div>
    );
  }
  // The row's gutter hangs 8 px past each side; clipped sideways, it leaves no
  // horizontal scroll bar under the cards.
  return (
    <div className="optimized-scroll tw-overflow-y-auto tw-overflow-x-hidden">
      <Row gutter={[16, 16]}>
        {items.map((item) => (
          <Col key={item.name} {...COLUMNS}>
            <FileCard
              item={item}
              isZipLoading={expanding === item.name}
              {...card}
              onExpand={canExpand ? card.onExpand : undefined}
            />
          </Col>
        ))}
      </Row>
    </div>
  );
}
