import type { FileItem } from "../types";

export type FileMenuAction = "download" | "copy" | "rename" | "delete" | "expand";

interface Props {
  x: number;
  y: number;
  item: FileItem;
  canExpand: boolean;
  onAction: (action: FileMenuAction, item: FileItem) => void;
}

const itemClass =
  "tw-block tw-w-full tw-cursor-pointer tw-rounded-md tw-border-0 tw-bg-transparent tw-px-3 tw-py-1.5 tw-text-left tw-text-sm hover:tw-bg-[#35b729]/15";

/** The card's right-click menu, at the pointer. */
export function FileContextMenu({ x, y, item, canExpand, onAction }: Props) {
  const entry = (action: FileMenuAction, label: string, danger = false) => (
    <button
      type="button"
      role="menuitem"
      className={itemClass + (danger ? " tw-text-[#F87171]" : " tw-text-white/80")}
      onClick={() => onAction(action, item)}
    >
      {label}
    </button>
  );
  return (
    <div
      role="menu"
      className="tw-fixed tw-z-[10000] tw-min-w-[160px] tw-rounded-xl tw-border tw-border-white/10 tw-bg-[#0a0a0a]/95 tw-p-1.5 tw-shadow-2xl"
      style={{ left: x, top: y }}
    >
      {entry("download", "Download")}
      {entry("copy", "Copy")}
      {entry("rename", "Rename")}
      <div className="tw-my-1 tw-h-px tw-bg-white/10" />
      {entry("delete", "Delete", true)}
      {canExpand && entry("expand", "Expand ZIP")}
    </div>
  );
}
