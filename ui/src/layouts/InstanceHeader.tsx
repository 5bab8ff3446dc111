import { useState, type Dispatch, type SetStateAction } from "react";
import { Switch } from "antd";
import { ArrowLeftOutlined } from "@ant-design/icons";
import { DRAG_REGION_ATTRIBUTE } from "../platform";
import { logoUrl } from "../app/logo";
import { shownText } from "../store/recordFields";
import type { SavedConnection } from "../store/schema";
import { RootPasswordPrompt } from "./RootPasswordPrompt";
import type { UserDetails } from "./workspaceContext";

interface Props {
  connection: SavedConnection | null;
  connectionStatus: string;
  onBack: () => void;
  userDetails: UserDetails | null;
  setUserDetails?: Dispatch<SetStateAction<UserDetails | null>>;
}

const PILLS: Record<string, { label: string; pill: string; dot: string }> = {
  connected: {
    label: "CONNECTED",
    pill: "tw-bg-[#22C55E]/10 tw-border-[#22C55E]/20 tw-text-[#4ADE80]",
    dot: "tw-bg-[#4ADE80] tw-shadow-[0_0_8px_rgba(74,222,128,0.5)]",
  },
  connecting: {
    label: "CONNECTING",
    pill: "tw-bg-[#3B82F6]/10 tw-border-[#3B82F6]/20 tw-text-[#60A5FA]",
    dot: "tw-bg-[#60A5FA] tw-animate-pulse",
  },
  other: {
    label: "DISCONNECTED",
    pill: "tw-bg-[#EF4444]/10 tw-border-[#EF4444]/20 tw-text-[#F87171]",
    dot: "tw-bg-[#F87171]",
  },
};

export function StatusPill({ status }: { status: string }) {
  const look = PILLS[status === "connected" || status === "connecting" ? status : "other"];
  return (
    <div
      className={`tw-flex tw-items-center tw-gap-2 tw-rounded-full tw-border tw-px-3 tw-py-1 tw-text-xs tw-font-medium ${look.pill}`}
      data-status={status}
    >
      <span className={`tw-h-2 tw-w-2 tw-rounded-full ${look.dot}`} />
      {look.label}
    </div>
  );
}

const noop = () => {};
const drag = { [DRAG_REGION_ATTRIBUTE]: "" };

/** The workspace's fixed top bar; the bar and its left group are the window's drag handle. */
export function InstanceHeader({ connection, connectionStatus, onBack, userDetails, setUserDetails = noop }: Props) {
  const [promptOpen, setPromptOpen] = useState(false);
  const [waitingValue, setWaitingValue] = useState(false);
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);

  if (!connection) return null;

  const onSwitch = (value: boolean) => {
    if (userDetails?.isPasswordRequire && value) {
      setWaitingValue(true);
      setPassword("");
      setPromptOpen(true);
      return;
    }
    setUserDetails((old) => (old ? { ...old, isRootUser: value } : old));
  };

  const onConfirm = () => {
    if (!password) return;
    setBusy(true);
    const typed = password;
    setUserDetails((old) => (old ? { ...old, isRootUser: waitingValue, password: typed } : old));
    setPromptOpen(false);
    setPassword("");
    setBusy(false);
  };

  const onCancel = () => {
    setPromptOpen(false);
    setPassword("");
  };

  const title = shownText(connection.serverName) || shownText(connection.ipAddress);
  const showSwitch = userDetails !== null && userDetails.initialUser !== true;

  return (
    <header
      {...drag}
      className="tw-fixed tw-left-0 tw-right-0 tw-top-0 tw-z-[9999] tw-flex tw-items-center tw-justify-between tw-border-b tw-border-white/10 tw-bg-[#0a0a0a] tw-px-6 tw-py-4 tw-shadow-2xl tw-backdrop-blur-xl tw-transition-all tw-duration-300"
      data-testid="instance-header"
    >
      <div {...drag} className="tw-flex tw-items-center tw-gap-4">
        <button
          type="button"
          onClick={onBack}
          aria-label="Back"
          className="tw-flex tw-h-10 tw-w-10 tw-cursor-pointer tw-items-center tw-justify-center tw-rounded-full tw-border tw-border-white/10 tw-bg-white/5 tw-text-white tw-transition-all tw-duration-300 hover:tw-scale-105 hover:tw-bg-white/10"
        >
          <ArrowLeftOutlined />
        </button>
        <div className="tw-h-8 tw-w-px tw-bg-white/10" />
        <img src={logoUrl} alt="App Logo" width={40} height={40} className="tw-h-10 tw-w-10" />
        <div className="tw-flex tw-flex-col">
          <span className="tw-font-semibold tw-text-white" data-testid="server-name">
            {title}
          </span>
          <span className="tw-font-mono tw-text-xs tw-text-white/40">
            {shownText(connection.username)}@{shownText(connection.ipAddress)}
          </span>
        </div>
      </div>
      <div className="tw-flex tw-items-center tw-gap-4">
        {showSwitch && (
          <label className="tw-flex tw-items-center tw-gap-2">
            <span className="tw-text-xs tw-text-white/40">Root Access</span>
            <Switch
              size="small"
              checked={userDetails.isRootUser}
              onChange={onSwitch}
              style={{ background: userDetails.isRootUser ? "#35b729" : "rgba(255, 255, 255, 0.2)" }}
              aria-label="Root Access"
            />
          </label>
        )}
        <StatusPill status={connectionStatus} />
      </div>
      <RootPasswordPrompt
        open={promptOpen}
        password={password}
        onPasswordChange={setPassword}
        onConfirm={onConfirm}
        onCancel={onCancel}
        busy={busy}
      />
    </header>
  );
}
