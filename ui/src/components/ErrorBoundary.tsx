import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "antd";
import { ReloadOutlined, WarningOutlined } from "@ant-design/icons";

interface Props {
  name?: string;
  children?: ReactNode;
}

interface State {
  hasError: boolean;
  error: unknown;
  errorInfo: ErrorInfo | null;
}

function messageOf(error: unknown): string {
  if (error && typeof error === "object" && "message" in error) {
    const m = (error as { message: unknown }).message;
    if (typeof m === "string" && m) return m;
  }
  return "Unknown error";
}

/** Isolates a crashed view: the rest of the page keeps working. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { hasError: false, error: null, errorInfo: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { hasError: true, error };
  }

  componentDidCatch(error: unknown, errorInfo: ErrorInfo): void {
    this.setState({ errorInfo });
    console.error(`[ErrorBoundary:${this.props.name ?? "Unknown"}]`, error, errorInfo.componentStack);
  }

  private reset = () => this.setState({ hasError: false, error: null, errorInfo: null });

  render(): ReactNode {
    if (!this.state.hasError) return this.props.children;
    const { name } = this.props;
    return (
      <div className="tw-flex tw-h-full tw-min-h-[300px] tw-w-full tw-items-center tw-justify-center tw-p-6">
        <div className="tw-flex tw-flex-col tw-items-center tw-gap-3 tw-text-center">
          <WarningOutlined style={{ color: "#fb923c", fontSize: 48 }} aria-hidden />
          <h3 className="tw-m-0 tw-text-lg tw-font-semibold tw-text-white">
            {name ? `${name} crashed` : "Something went wrong"}
          </h3>
          <p className="tw-m-0 tw-text-[#9ca3af]">
            An unexpected error occurred. This component has been isolated so the rest of the app continues working.
          </p>
          <code className="tw-max-w-[500px] tw-break-words tw-rounded tw-border tw-border-red-500/20 tw-bg-red-500/10 tw-p-2 tw-text-sm tw-text-[#F87171]">
            {messageOf(this.state.error)}
          </code>
          <Button
            type="primary"
            icon={<ReloadOutlined />}
            onClick={this.reset}
            style={{ background: "#35b729", borderColor: "#35b729" }}
          >
            Try Again
          </Button>
        </div>
      </div>
    );
  }
}
