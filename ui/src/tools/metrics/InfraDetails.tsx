// Live view of the connected server's processor, memory, root disk and
// busiest processes, polled every 3 seconds while the tab is on screen.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Card, Progress, Table, Tooltip } from "antd";
import type { ColumnsType } from "antd/es/table";
import {
  ClearOutlined,
  DashboardOutlined,
  DatabaseOutlined,
  DeleteOutlined,
  HddOutlined,
  ReloadOutlined,
  UnorderedListOutlined,
} from "@ant-design/icons";
import { commands, toast } from "../../frame";
import {
  ACTION_SESSION,
  CLEAN_DISK_COMMAND,
  CLEAR_CACHE_COMMAND,
  EMPTY_SNAPSHOT,
  gaugeColors,
  isCritical,
  metricsScript,
  parseMetrics,
  POLL_INTERVAL_MS,
  POLL_SESSION,
  type MetricsSnapshot,
  type TopProcess,
} from "./metrics";

function Gauge({ value, label, critical }: { value: number; label: string; critical: boolean }) {
  const [from, to] = gaugeColors(value);
  return (
    <Progress
      type="dashboard"
      size={160}
      strokeWidth={10}
      percent={Math.min(100, Math.max(0, value))}
      status={critical ? "exception" : "normal"}
      strokeColor={{ "0%": from, "100%": to }}
      format={() => (
        <span className="tw-flex tw-flex-col tw-items-center">
          <span className="tw-text-2xl tw-font-semibold tw-text-white" data-testid={`gauge-${label}`}>{`${value.toFixed(1)}%`}</span>
          <span className="tw-text-xs tw-text-white/60">{label}</span>
        </span>
      )}
    />
  );
}

function ShareBar({ value, from, to }: { value: number; from: string; to: string }) {
  return (
    <span className="tw-flex tw-items-center tw-gap-2">
      <span className="tw-w-14 tw-text-right">{`${value.toFixed(1)}%`}</span>
      <Progress
        percent={Math.min(100, value)}
        showInfo={false}
        size="small"
        strokeColor={{ "0%": from, "100%": to }}
        style={{ flex: 1, margin: 0 }}
      />
    </span>
  );
}

interface CardProps {
  caption: string;
  title: string;
  action?: React.ReactNode;
  icon: React.ReactNode;
  children: React.ReactNode;
}

function MetricCard({ caption, title, action, icon, children }: CardProps) {
  return (
    <Card className="glass-card" styles={{ body: { padding: 16 } }}>
      <div className="tw-flex tw-items-start tw-justify-between">
        <div>
          <div className="tw-text-xs tw-uppercase tw-text-white/50">{caption}</div>
          <div className="tw-flex tw-items-center tw-gap-2 tw-text-lg tw-font-semibold tw-text-white">
            {icon}
            {title}
          </div>
        </div>
        {action}
      </div>
      {children}
    </Card>
  );
}

const CPU_TOOLTIP = "CPU usage of the process. On multi-core systems, this can exceed 100% (100% = 1 full core).";

const columns: ColumnsType<TopProcess> = [
  { title: "PID", dataIndex: "pid", key: "pid", width: 80 },
  { title: "Process", dataIndex: "name", key: "name", ellipsis: true },
  {
    title: <Tooltip title={CPU_TOOLTIP}>CPU %</Tooltip>,
    dataIndex: "cpu",
    key: "cpu",
    width: 180,
    sorter: (a, b) => a.cpu - b.cpu,
    defaultSortOrder: "descend",
    render: (v: number) => <ShareBar value={v} from="#108ee9" to="#87d068" />,
  },
  {
    title: "Memory %",
    dataIndex: "memory",
    key: "memory",
    width: 180,
    sorter: (a, b) => a.memory - b.memory,
    render: (v: number) => <ShareBar value={v} from="#1677ff" to="#52c41a" />,
  },
];

export function InfraDetails({ isActive }: { isActive: boolean }) {
  const [snapshot, setSnapshot] = useState<MetricsSnapshot>(EMPTY_SNAPSHOT);
  const [processes, setProcesses] = useState<TopProcess[]>([]);
  const [refreshing, setRefreshing] = useState(false);
  const smoothed = useRef<number | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const pollOutstanding = useRef(false);
  const mounted = useRef(true);

  const fetchMetrics = useCallback(async () => {
    try {
      const result = await commands.ssh_execute_command({ sessionId: POLL_SESSION, command: metricsScript() });
      if (!mounted.current) return;
      const outcome = parseMetrics(result, smoothed.current);
      if (!outcome.ok) {
        console.warn(...outcome.warning);
        return;
      }
      smoothed.current = outcome.smoothed;
      setSnapshot(outcome.snapshot);
      setProcesses(outcome.processes);
    } catch (e) {
      console.error("Metric fetch error:", e);
    }
  }, []);

  // A timer tick is skipped while the previous poll is still outstanding, so a
  // long command on the main connection cannot pile polls up behind it.
  const poll = useCallback(async () => {
    if (pollOutstanding.current) return;
    pollOutstanding.current = true;
    try {
      await fetchMetrics();
    } finally {
      pollOutstanding.current = false;
    }
  }, [fetchMetrics]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!isActive || timer.current) return;
    void poll();
    timer.current = setInterval(() => void poll(), POLL_INTERVAL_MS);
    return () => {
      if (timer.current) clearInterval(timer.current);
      timer.current = null;
    };
  }, [isActive, poll]);

  const refresh = async () => {
    setRefreshing(true);
    try {
      await fetchMetrics();
    } finally {
      if (mounted.current) setRefreshing(false);
    }
  };

  const runAction = async (
    command: string,
    texts: { loading: string; success: string; log: string; failure: string },
    refetch: boolean,
  ) => {
    const id = toast.loading(texts.loading);
    try {
      const result = await commands.ssh_execute_command({ sessionId: ACTION_SESSION, command });
      if (!result.success) {
        console.error(texts.log, result.stderr);
        toast.error(texts.failure, { id });
        return;
      }
      toast.success(texts.success, { id });
      if (refetch) void fetchMetrics();
    } catch (e) {
      console.error(texts.log, e);
      toast.error(texts.failure, { id });
    }
  };

  const clearBufferCache = () =>
    runAction(
      CLEAR_CACHE_COMMAND,
      {
        loading: "Clearing buffer/cache memory...",
        success: "Buffer/cache memory cleared successfully",
        log: "Error clearing cache:",
        failure: "Failed to clear buffer/cache memory.",
      },
      true,
    );

  const cleanDiskSpace = () =>
    runAction(
      CLEAN_DISK_COMMAND,
      {
        loading: "Cleaning disk space...",
        success: "Disk space cleaned successfully",
        log: "Error cleaning disk:",
        failure: "Failed to clean disk space.",
      },
      false,
    );

  const d = snapshot.details;
  const detail = "tw-mt-3 tw-rounded-lg tw-bg-white/5 tw-p-3 tw-text-sm tw-text-white/80";
  return (
    <div className="tw-flex tw-flex-col tw-gap-4" data-testid="infra-details">
      <div className="tw-flex tw-items-center tw-justify-between">
        <h2 className="tw-m-0 tw-text-xl tw-font-semibold tw-text-white">System Resources</h2>
        <Button icon={<ReloadOutlined />} loading={refreshing} onClick={() => void refresh()}>
          Refresh Metrics
        </Button>
      </div>
      <div className="tw-grid tw-grid-cols-1 tw-gap-4 md:tw-grid-cols-3">
        <MetricCard caption="Processor" title="CPU Usage" icon={<DashboardOutlined />}>
          <div className="tw-flex tw-justify-center tw-py-2">
            <Gauge value={snapshot.cpu} label="Load" critical={isCritical(snapshot.cpu)} />
          </div>
          <div className={detail}>
            <div>
              System Uptime <span data-testid="uptime">{snapshot.uptime || "Calculating..."}</span>
            </div>
            <div>CPU Cores: {snapshot.cpuCores || "-"}</div>
          </div>
        </MetricCard>
        <MetricCard
          caption="Memory"
          title="RAM Status"
          icon={<DatabaseOutlined />}
          action={
            <Tooltip title="Clear Buffer/Cache">
              <Button type="text" aria-label="Clear Buffer/Cache" icon={<ClearOutlined />} onClick={() => void clearBufferCache()} />
            </Tooltip>
          }
        >
          <div className="tw-flex tw-justify-center tw-py-2">
            <Gauge value={snapshot.ram} label="Used" critical={false} />
          </div>
          <div className={detail}>
            <div>
              Used Memory {d?.memUsed || "0 GB"} / {d?.memTotal || "0 GB"}
            </div>
            <div>Available: {d?.memAvail || "-"}</div>
            <div>
              Swap: {d?.swapUsed || "0 GB"} / {d?.swapTotal || "0 GB"}
            </div>
          </div>
        </MetricCard>
        <MetricCard
          caption="Storage"
          title="Root Disk"
          icon={<HddOutlined />}
          action={
            <Tooltip title="Clean Disk Space (Remove old logs & temp files)">
              <Button
                type="text"
                aria-label="Clean Disk Space (Remove old logs & temp files)"
                icon={<DeleteOutlined />}
                onClick={() => void cleanDiskSpace()}
              />
            </Tooltip>
          }
        >
          <div className="tw-flex tw-justify-center tw-py-2">
            <Gauge value={snapshot.disk} label="Used" critical={isCritical(snapshot.disk)} />
          </div>
          <div className={detail}>
            <div>
              Used Space {d?.diskUsed || "0G"} / {d?.diskTotal || "0G"}
            </div>
            <div>Available: {d?.diskAvail || "0G"}</div>
          </div>
        </MetricCard>
      </div>
      <Card
        className="glass-card"
        title={
          <span className="tw-flex tw-items-center tw-gap-2">
            <UnorderedListOutlined />
            Top Processes
          </span>
        }
      >
        <Table<TopProcess> rowKey="key" columns={columns} dataSource={processes} pagination={false} size="small" />
      </Card>
    </div>
  );
}
