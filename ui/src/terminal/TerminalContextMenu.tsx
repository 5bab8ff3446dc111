export type MenuAction = "copy" | "paste" | "clear" | "reset";

interface Props {
  x: number;
  y: number;
  onAction: (action: MenuAction) => void;
}

const itemClass =
  "tw-block tw-w-full tw-cursor-pointer tw-rounded-md tw-border-0 tw-bg-transparent tw-px-3 tw-py-1.5 tw-text-left tw-text-sm tw-text-white/80 hover:tw-bg-[#35b729]/15 hover:tw-text-white";

/** The terminal's right-click menu, at the pointer. */
export function TerminalContextMenu({ x, y, onAction }: Props) {
  const item = (action: MenuAction, label: string) => (
    <button type="button" role="menuitem" className={itemClass} onClick={() => onAction(action)}>
      {label}
    </button>
  );
  return (
    <div
      role="menu"
      className="tw-fixed tw-z-[10000] tw-min-w-[160px] tw-rounded-xl tw-border tw-border-white/10 tw-bg-[#0a0a0a]/95 tw-p-1.5 tw-shadow-2xl"
      style={{ left: x, top: y }}
      onClick={(e) => e.stopPropagation()}
    >
      {item("copy", "Copy")}
      {item("paste", "Paste")}
      <div className="tw-my-1 tw-h-px tw-bg-white/10" />
      {item("clear", "Clear Buffer")}
      {item("reset", "Reset Session")}
    </div>
  );
}
