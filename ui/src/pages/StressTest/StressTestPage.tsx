// Calls check_ssh_installation many times through the command channel and
// shows how the calls fared. It changes nothing anywhere.

import { useRef, useState, type ReactNode } from "react";
import { Button, Card, Progress, Statistic } from "antd";
import { CheckCircleOutlined, CloseCircleOutlined, RocketOutlined, SyncOutlined } from "@ant-design/icons";
import { commands } from "../../platform";
import { TOTAL_CALLS, logLine, runStressTest, withLogLine, type StressTestStats } from "./stressRun";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function StatCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card className="glass-card tw-flex-1" size="small" data-stat={title}>
      {children}
    </Card>
  );
}

export function StressTest() {
  const [stats, setStats] = useState<StressTestStats>({ completed: 0, failed: 0, avgLatency: 0 });
  const [progress, setProgress] = useState(0);
  const [log, setLog] = useState<string[]>([]);
  const [running, setRunning] = useState(false);
  // A ref, not state: a second click before the next render must not start another run.
  const runningRef = useRef(false);

  const start = async () => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    setStats({ completed: 0, failed: 0, avgLatency: 0 });
    setLog([]);
    setProgress(0);
    const addLog = (message: string) => setLog((l) => withLogLine(l, logLine(message)));
    try {
      const average = await runStressTest({
        invoke: () => commands.check_ssh_installation({}),
        sleep,
        perfNow: () => performance.now(),
        wallNow: () => Date.now(),
        log: addLog,
        onAnswer: () => setStats((s) => ({ ...s, completed: s.completed + 1 })),
        onReject: () => setStats((s) => ({ ...s, failed: s.failed + 1 })),
        onProgress: setProgress,
      });
      setStats((s) => ({ ...s, avgLatency: average }));
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  };

  return (
    <div className="tw-mx-auto tw-flex tw-max-w-[56rem] tw-flex-col tw-gap-6 tw-p-6 tw-text-white">
      <h1 className="tw-m-0 tw-text-2xl tw-font-semibold tw-text-white">IPC Stress Test</h1>
      <div className="tw-flex tw-gap-4">
        <StatCard title="Total Sessions">
          <Statistic title="Total Sessions" value={TOTAL_CALLS} prefix={<RocketOutlined />} />
        </StatCard>
        <StatCard title="Completed">
          <Statistic title="Completed" value={stats.completed} valueStyle={{ color: "#3f8600" }} prefix={<CheckCircleOutlined />} />
        </StatCard>
        <StatCard title="Failed">
          <Statistic title="Failed" value={stats.failed} valueStyle={{ color: "#cf1322" }} prefix={<CloseCircleOutlined />} />
        </StatCard>
        <StatCard title="Avg Latency">
          <Statistic title="Avg Latency" value={stats.avgLatency} suffix="ms" prefix={<SyncOutlined spin={running} />} />
        </StatCard>
      </div>
      <Card className="glass-card">
        <div className="tw-mb-4 tw-flex tw-items-center tw-justify-between">
          <h2 className="tw-m-0 tw-text-lg tw-text-white">Progress</h2>
          <Button type="primary" size="large" loading={running} disabled={running} onClick={() => void start()}>
            {running ? "stressing..." : "START STRESS TEST"}
          </Button>
        </div>
        <Progress
          percent={progress}
          status={running ? "active" : undefined}
          strokeColor={{ "0%": "#108ee9", "100%": "#87d068" }}
        />
      </Card>
      <Card className="glass-card" title="Real-time Logs">
        <div className="tw-h-[16rem] tw-overflow-y-auto tw-rounded-md tw-bg-black/50 tw-p-2 tw-font-mono tw-text-xs" data-stress-log>
          {log.map((line, i) => (
            <div key={i} className="tw-border-b tw-border-white/5 tw-py-0.5">
              {line}
            </div>
          ))}
        </div>
      </Card>
    </div>
  );
}

export default StressTest;
