// The step list of a running deployment: every step but the skipped ones,
// coloured by status, the running one kept in the middle of the view.
import { useEffect, useRef, type ReactNode } from "react";
import { Divider, Spin, Tooltip } from "antd";
import {
  AppstoreOutlined,
  BranchesOutlined,
  BuildOutlined,
  CheckCircleFilled,
  CloseCircleFilled,
  CloudServerOutlined,
  DatabaseOutlined,
  FolderOutlined,
  GithubOutlined,
  GlobalOutlined,
  LoadingOutlined,
  LockOutlined,
  NodeIndexOutlined,
  PlayCircleOutlined,
  SafetyCertificateOutlined,
  SaveOutlined,
  SettingOutlined,
  ThunderboltOutlined,
} from "@ant-design/icons";
import type { DeploymentStep, StepIcon } from "./steps";
import { maskUrlCredentials } from "./logMask";

const ICONS: Record<StepIcon, ReactNode> = {
  git: <BranchesOutlined />,
  node: <NodeIndexOutlined />,
  serve: <CloudServerOutlined />,
  redis: <DatabaseOutlined />,
  repository: <GithubOutlined />,
  folder: <FolderOutlined />,
  environment: <SettingOutlined />,
  dependencies: <AppstoreOutlined />,
  build: <BuildOutlined />,
  pm2: <ThunderboltOutlined />,
  start: <PlayCircleOutlined />,
  save: <SaveOutlined />,
  nginx: <GlobalOutlined />,
  certbot: <SafetyCertificateOutlined />,
  certificate: <LockOutlined />,
};

const SCROLL_DELAY_MS = 200;

const STATUS_WORD: Partial<Record<DeploymentStep["status"], string>> = {
  processing: "Running...",
  error: "Failed",
  finished: "Completed",
};

function StepMark({ step }: { step: DeploymentStep }) {
  if (step.status === "processing") return <LoadingOutlined style={{ color: "#1677ff" }} />;
  if (step.status === "error") return <CloseCircleFilled style={{ color: "#ff4d4f" }} />;
  if (step.status === "finished") return <CheckCircleFilled style={{ color: "#52c41a" }} />;
  return <span className="tw-text-white/50">{ICONS[step.icon]}</span>;
}

function titleClass(status: DeploymentStep["status"]): string {
  if (status === "processing") return "tw-text-[#1677ff] tw-font-bold";
  if (status === "error") return "tw-text-[#ff4d4f]";
  if (status === "finished") return "tw-text-[#52c41a]";
  return "tw-text-white/80";
}

export interface DeploymentStepListProps {
  steps: DeploymentStep[];
  ready: boolean;
  complete: boolean;
  success: boolean;
}

export function DeploymentStepList({ steps, ready, complete, success }: DeploymentStepListProps) {
  const areaRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const timer = setTimeout(() => {
      const area = areaRef.current;
      const running = area?.querySelector<HTMLElement>("[data-step-status=processing]");
      if (!area || !running || typeof area.scrollTo !== "function") return;
      const top = running.offsetTop - area.offsetTop - area.clientHeight / 2 + running.clientHeight / 2;
      area.scrollTo({ top: Math.max(0, top), behavior: "smooth" });
    }, SCROLL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [steps]);

  if (!ready) {
    return (
      <div className="tw-flex tw-h-[384px] tw-items-center tw-justify-center">
        <Spin size="large" tip="Preparing deployment steps...">
          <div className="tw-p-12" />
        </Spin>
      </div>
    );
  }

  return (
    <div data-testid="deployment-steps">
      <div ref={areaRef} className="tw-h-[384px] tw-overflow-y-auto [&::-webkit-scrollbar]:tw-hidden" style={{ scrollbarWidth: "none" }}>
        <ol className="tw-m-0 tw-flex tw-list-none tw-flex-col tw-gap-3 tw-p-0">
          {steps
            .filter((s) => s.status !== "skip")
            .map((s) => (
              <li key={s.id} data-step-id={s.id} data-step-status={s.status} className="tw-flex tw-items-start tw-gap-3">
                <span className="tw-pt-0.5 tw-text-base">
                  <StepMark step={s} />
                </span>
                <span className="tw-min-w-0">
                  <Tooltip title={maskUrlCredentials(s.command)}>
                    <span className={`tw-block tw-break-words ${titleClass(s.status)}`}>{s.title}</span>
                  </Tooltip>
                  {STATUS_WORD[s.status] && <span className="tw-block tw-text-xs tw-text-white/50">{STATUS_WORD[s.status]}</span>}
                </span>
              </li>
            ))}
        </ol>
      </div>
      {complete && (
        <>
          <Divider />
          <div
            data-testid="deployment-outcome"
            className={`tw-text-center tw-font-semibold ${success ? "tw-text-[#52c41a]" : "tw-text-[#ff4d4f]"}`}
          >
            {success ? "Deployment Completed Successfully ✅" : "Deployment Failed with Errors ❌"}
          </div>
        </>
      )}
    </div>
  );
}
