import { useEffect, useRef, useState } from "react";
import { CloseOutlined, SearchOutlined } from "@ant-design/icons";

interface Props {
  onSearch: (text: string) => void;
  onClose: () => void;
}

/** The search box over the terminal: searches forward on every change. */
export function TerminalSearch({ onSearch, onClose }: Props) {
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  return (
    <div className="tw-absolute tw-right-3 tw-top-3 tw-z-10 tw-flex tw-items-center tw-gap-2 tw-rounded-lg tw-border tw-border-white/10 tw-bg-[#0a0a0a]/90 tw-px-2 tw-py-1">
      <SearchOutlined style={{ color: "rgba(255,255,255,0.6)" }} />
      <input
        ref={input}
        value={text}
        placeholder="Search..."
        className="tw-w-44 tw-border-0 tw-bg-transparent tw-text-sm tw-text-white tw-outline-none"
        onChange={(e) => {
          setText(e.target.value);
          onSearch(e.target.value);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") onSearch(text);
          if (e.key === "Escape") onClose();
        }}
      />
      <button type="button" aria-label="Close search" className="tw-cursor-pointer tw-border-0 tw-bg-transparent tw-text-white/60" onClick={onClose}>
        <CloseOutlined />
      </button>
    </div>
  );
}
