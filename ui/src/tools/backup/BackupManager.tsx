// The workspace's backup tool: rclone jobs kept on the server, run now or on
// a schedule, with their progress read from the server's logs.
import { useState } from "react";
import { Button, Card, Spin } from "antd";
import {
  CheckCircleOutlined,
  CloseCircleOutlined,
  DatabaseOutlined,
  LoadingOutlined,
  PlusOutlined,
  ReloadOutlined,
  SyncOutlined,
  WarningOutlined,
} from "@ant-design/icons";
import { joinPath } from "../../shell/helpers";
import type { UserDetails } from "../../layouts/workspaceContext";
import type { BackupJob } from "./jobsFile";
import { isJobRunning } from "./progress";
import { BackupJobsTable } from "./BackupJobsTable";
import { BackupJobForm } from "./BackupJobForm";
import { useBackupManager } from "./useBackupManager";

interface Props {
  userDetails: UserDetails | null;
  /** Handed over by the workspace; the backup tool does not use it. */
  initialPath?: string;
}

function Counter({ title, value, color, icon }: { title: string; value: number; color?: string; icon: React.ReactNode }) {
  return (
    <Card className="glass-card" styles={{ body: { padding: 16 } }}>
      <div className="tw-text-xs tw-uppercase tw-text-white/50">{title}</div>
      <div className="tw-flex tw-items-center tw-gap-2 tw-text-2xl tw-font-semibold" style={{ color }} data-testid={`backup-count-${title}`}>
        {icon}
        {value}
      </div>
    </Card>
  );
}

export function BackupManager({ userDetails }: Props) {
  const m = useBackupManager(userDetails);
  // The job form: closed (null), or open for a new job (job null) or for one to edit.
  const [form, setForm] = useState<{ job: BackupJob | null } | null>(null);

  if (m.loading) {
    return (
      <div className="tw-flex tw-min-h-[40vh] tw-flex-col tw-items-center tw-justify-center tw-gap-4" data-testid="backup-manager">
        <Spin size="large" indicator={<LoadingOutlined style={{ fontSize: 48 }} spin />} />
        <span className="tw-text-white/70">Checking Rclone installation status...</span>
      </div>
    );
  }

  if (!m.rcloneInstalled) {
    return (
      <div className="glass-empty-state tw-gap-3" data-testid="backup-manager">
        <WarningOutlined style={{ fontSize: 40, color: "#faad14" }} />
        <span className="tw-text-lg tw-font-semibold tw-text-white">Rclone Not Installed</span>
        <span className="tw-text-white/60">Rclone is required to use the backup features. Please install it to continue.</span>
        <Button type="primary" loading={m.installing} onClick={() => void m.install()}>
          Install Rclone
        </Button>
      </div>
    );
  }

  const names = m.runningNames ?? [];
  const running = (job: BackupJob) => isJobRunning(job, names);
  const runningCount = m.jobs.filter(running).length;
  const successful = m.jobs.filter((j) => {
    const p = m.jobProgressDetails[j.id]?.progressPercentage;
    return !running(j) && (p === "100" || p === "-");
  }).length;
  const failed = m.jobs.filter((j) => m.runningNames !== null && !running(j) && !!m.jobProgressDetails[j.id]?.error).length;

  return (
    <div className="tw-flex tw-flex-col tw-gap-4" data-testid="backup-manager">
      <div className="tw-grid tw-grid-cols-2 tw-gap-4 md:tw-grid-cols-4">
        <Counter title="Total Jobs" value={m.jobs.length} icon={<DatabaseOutlined />} />
        <Counter title="Running" value={runningCount} color="#1890ff" icon={<SyncOutlined spin={runningCount > 0} />} />
        <Counter title="Successful" value={successful} color="#52c41a" icon={<CheckCircleOutlined />} />
        <Counter title="Failed" value={failed} color="#ff4d4f" icon={<CloseCircleOutlined />} />
      </div>
      <Card className="glass-card">
        <div className="tw-mb-3 tw-flex tw-flex-wrap tw-items-center tw-justify-between tw-gap-2">
          <div>
            <div className="tw-text-lg tw-font-semibold tw-text-white">Backup Jobs</div>
            <div className="tw-text-xs tw-text-white/50" data-testid="backup-storage-path">
              {`Storage Path: ${joinPath(m.storagePath ?? "", "backup")}`}
            </div>
          </div>
          <div className="tw-flex tw-gap-2">
            <Button icon={<ReloadOutlined />} loading={m.listing} onClick={m.refresh}>
              Refresh
            </Button>
            <Button
              type="primary"
              icon={<PlusOutlined />}
              onClick={() => setForm({ job: null })}
            >
              Create Backup Job
            </Button>
          </div>
        </div>
        <BackupJobsTable
          jobs={m.jobs}
          listing={m.listing}
          runningNames={m.runningNames}
          jobProgressDetails={m.jobProgressDetails}
          initialRun={m.initialRun}
          onRun={(job) => void m.runJob(job)}
          onEdit={(job) => setForm({ job })}
          onDelete={(job) => void m.deleteJob(job)}
          onKill={(job) => void m.killJob(job)}
        />
      </Card>
      <BackupJobForm
        visible={form !== null}
        onCancel={() => setForm(null)}
        onSubmit={async (idOrValues, maybeValues) => {
          if (typeof idOrValues === "string") await m.saveJob(idOrValues, maybeValues!);
          else await m.saveJob(null, idOrValues);
          setForm(null);
        }}
        initialValues={form?.job ?? null}
        backupShell={m.backupQueue}
        jobs={m.jobs}
        initialPath={m.storagePath}
      />
    </div>
  );
}
