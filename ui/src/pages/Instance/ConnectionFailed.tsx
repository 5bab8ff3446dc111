import { Button } from "antd";
import { DisconnectOutlined, ReloadOutlined } from "@ant-design/icons";

interface Props {
  message: string;
  onRetry: () => void;
}

/** What the workspace shows after a failed connect, where its file list would load. */
export function ConnectionFailed({ message, onRetry }: Props) {
  return (
    <div
      className="tw-flex tw-min-h-[60vh] tw-w-full tw-items-center tw-justify-center tw-p-6"
      data-testid="connection-failed"
      role="alert"
    >
      <div className="tw-flex tw-flex-col tw-items-center tw-gap-3 tw-text-center">
        <DisconnectOutlined style={{ color: "#F87171", fontSize: 48 }} aria-hidden />
        <h3 className="tw-m-0 tw-text-lg tw-font-semibold tw-text-white">Connection failed</h3>
        <code className="tw-max-w-[640px] tw-whitespace-pre-wrap tw-break-words tw-rounded tw-border tw-border-red-500/20 tw-bg-red-500/10 tw-p-2 tw-text-sm tw-text-[#F87171]">
          {message}
        </code>
        <Button
          type="primary"
          icon={<ReloadOutlined />}
          onClick={onRetry}
          style={{ background: "#35b729", borderColor: "#35b729" }}
        >
          Try Again
        </Button>
      </div>
    </div>
  );
}
