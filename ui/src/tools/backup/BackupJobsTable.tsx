// The jobs table of the backup manager.
import { Badge, Button, Popconfirm, Table, Tag, Tooltip } from "antd";
import type { ColumnsType } from "antd/es/table";
import { CloudOutlined, DeleteOutlined, EditOutlined, FolderOutlined, LoadingOutlined, PlayCircleOutlined, SwapOutlined } from "@ant-design/icons";
import type { BackupJob } from "./jobsFile";
import { backupProgressLabel, formatBackupLogDate, isJobRunning, type JobProgressDetails } from "./progress";
import { BackupJobProgress } from "./BackupJobProgress";

interface Props {
  jobs: BackupJob[];
  listing: boolean;
  runningNames: string[] | null;
  jobProgressDetails: Record<string, JobProgressDetails>;
  initialRun: Record<string, boolean>;
  onRun: (job: BackupJob) => void;
  onEdit: (job: BackupJob) => void;
  onDelete: (job: BackupJob) => void;
  onKill: (job: BackupJob) => void;
}

const typeIcon = (type: string | undefined) =>
  type === "sftp" ? <SwapOutlined /> : type === "local" ? <FolderOutlined /> : <CloudOutlined />;

export function destinationText(job: BackupJob): string {
  if (job.destinationType === "sftp") return `${job.destinationUser ?? ""}@${job.destinationHost ?? ""}:${job.destinationPath ?? ""}`;
  if (job.destinationType === "local") return String(job.destinationPath ?? "");
  return `${job.provider || "S3"}://${job.bucketName ?? ""}${job.remotePath ?? ""}`;
}

export function BackupJobsTable(props: Props) {
  const { jobs, listing, runningNames, jobProgressDetails, initialRun, onRun, onEdit, onDelete, onKill } = props;
  const isRunning = (job: BackupJob) => isJobRunning(job, runningNames);
  const noEntries = Object.keys(jobProgressDetails).length === 0;

  const columns: ColumnsType<BackupJob> = [
    {
      title: "Job Name",
      key: "jobName",
      render: (_, job) => (
        <div className="tw-flex tw-flex-col">
          <span className="tw-font-semibold">{job.jobName}</span>
          <span className="tw-text-xs tw-text-white/50">{`${job.sourcePath ?? ""} → ${job.destinationType ?? ""}`}</span>
        </div>
      ),
    },
    {
      title: "Destination",
      key: "destination",
      render: (_, job) => (
        <span className="tw-flex tw-items-center tw-gap-2">
          {typeIcon(job.destinationType)}
          {destinationText(job)}
        </span>
      ),
    },
    {
      title: "Schedule",
      key: "schedule",
      render: (_, job) =>
        !job.schedule || job.schedule === "manual" ? <Tag color="orange">Manual</Tag> : <Tag color="blue">{job.schedule}</Tag>,
    },
    {
      title: "Status",
      key: "status",
      render: (_, job) => {
        const badge =
          runningNames === null ? <Badge status="warning" text="Loading.." /> : isRunning(job) ? <Badge status="processing" text="Running" /> : <Badge color="cyan" text="Idle" />;
        const entry = jobProgressDetails[job.id];
        return (
          <span data-testid="backup-status">
            {badge} {entry ? backupProgressLabel(entry) : ""}
          </span>
        );
      },
    },
    {
      title: "Last Run",
      key: "lastRun",
      render: (_, job) => {
        const entry = jobProgressDetails[job.id];
        if (noEntries || initialRun[job.id]) return "...";
        if (!entry?.lastLogFileName) return "Never";
        return formatBackupLogDate(entry.lastLogFileName);
      },
    },
    {
      title: "Actions",
      key: "actions",
      render: (_, job) => {
        const busy = isRunning(job) || !!initialRun[job.id];
        return (
          <span className="tw-flex tw-gap-2">
            <Tooltip title="Run Backup">
              <Button size="small" type="primary" disabled={busy} icon={busy ? <LoadingOutlined spin /> : <PlayCircleOutlined />} onClick={() => onRun(job)}>
                {initialRun[job.id] ? "init" : "Run"}
              </Button>
            </Tooltip>
            <Tooltip title="Edit Job">
              <Button size="small" aria-label="Edit Job" disabled={busy} icon={<EditOutlined />} onClick={() => onEdit(job)} />
            </Tooltip>
            <Popconfirm title="Are you sure you want to delete this backup job?" okText="Yes" cancelText="No" onConfirm={() => onDelete(job)} disabled={busy}>
              <Tooltip title="Delete Job">
                <Button size="small" danger aria-label="Delete Job" disabled={busy} icon={<DeleteOutlined />} />
              </Tooltip>
            </Popconfirm>
          </span>
        );
      },
    },
  ];

  return (
    <Table<BackupJob>
      rowKey="id"
      columns={columns}
      dataSource={jobs}
      loading={listing}
      pagination={false}
      locale={{ emptyText: "No backup jobs found" }}
      expandable={{
        rowExpandable: (job) => !!jobProgressDetails[job.id]?.lastLogFileName,
        expandedRowRender: (job) => (
          <BackupJobProgress entry={jobProgressDetails[job.id] ?? {}} job={job} runningNames={runningNames} onKill={onKill} />
        ),
      }}
    />
  );
}
