// The expanded row of a backup job: how far its newest run got.
import { Button, Popconfirm, Progress, Spin } from "antd";
import { CheckCircleFilled, LoadingOutlined, StopOutlined, SyncOutlined } from "@ant-design/icons";
import type { BackupJob } from "./jobsFile";
import { convertSpeed, formatBackupLogDate, isJobRunning, type JobProgressDetails } from "./progress";

interface Props {
  entry: JobProgressDetails;
  job: BackupJob;
  runningNames: string[] | null;
  onKill: (job: BackupJob) => void;
}

function Checking() {
  return (
    <span className="tw-text-white/70">
      <Spin size="small" indicator={<LoadingOutlined spin />} /> Checking for files ...
    </span>
  );
}

export function BackupJobProgress({ entry, job, runningNames, onKill }: Props) {
  const running = isJobRunning(job, runningNames);
  const kill = (
    <Popconfirm title="Are you sure you want to kill this process?" onConfirm={() => onKill(job)} okText="Yes" cancelText="No">
      <Button danger size="small" icon={<StopOutlined />}>
        Kill this process
      </Button>
    </Popconfirm>
  );

  if (entry.error) {
    return (
      <div className="tw-flex tw-flex-col tw-gap-2" data-testid="backup-progress">
        <span style={{ color: "#ff4d4f" }}>{entry.error}</span>
        {running && <div>{kill}</div>}
      </div>
    );
  }
  if (entry.totalFileSize === undefined) {
    return (
      <div data-testid="backup-progress">
        <Checking />
      </div>
    );
  }
  const delivered = Number(entry.deliveredFileSize);
  const total = Number(entry.totalFileSize);
  if (delivered === 0 && total === 0) {
    return (
      <div data-testid="backup-progress">
        {running ? <Checking /> : <span className="tw-text-white/80">All files are already transferred, No new files to send</span>}
      </div>
    );
  }
  const p = Number(entry.progressPercentage);
  const pct = Number.isNaN(p) ? 0 : p;
  return (
    <div className="tw-flex tw-flex-col tw-gap-1" data-testid="backup-progress">
      <div className="tw-flex tw-flex-wrap tw-items-center tw-gap-3 tw-text-white/80">
        {pct === 100 ? <CheckCircleFilled style={{ color: "#52c41a" }} /> : <SyncOutlined spin style={{ color: "#1890ff" }} />}
        <span>{`${entry.progressPercentage}%`}</span>
        {pct > 0 && pct < 100 && entry.speed && <span>{convertSpeed(entry.speed)}</span>}
        <span>{`Delivered: ${entry.deliveredFileSize}/ ${entry.totalFileSize} files`}</span>
        {entry.lastLogFileName && <span className="tw-text-white/50">{formatBackupLogDate(entry.lastLogFileName)}</span>}
      </div>
      <Progress percent={pct} size="small" />
      {entry.terminate && <span style={{ color: "#ff4d4f" }}>This Job is terminated</span>}
      {running && pct < 100 && <div>{kill}</div>}
    </div>
  );
}
