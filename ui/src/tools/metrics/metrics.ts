// The server metrics: the script each poll runs, the parser of its one-line
// record, and the two maintenance commands.
import type { RemoteCommandResult } from "../../platform";

export const POLL_SESSION = "main-connection_aux";
export const ACTION_SESSION = "main-connection";
export const POLL_INTERVAL_MS = 3000;
export const SCRIPT_PATH = "/tmp/.mbk_m.sh";

const SCRIPT_BODY = [
  "#!/bin/bash",
  "S1=$(head -1 /proc/stat)",
  "sleep 0.3",
  "S2=$(head -1 /proc/stat)",
  `CPU=$(printf '%s\\n%s' "$S1" "$S2" | awk 'NR==1{t=0;for(i=2;i<=NF;i++)t+=$i;id=$5+$6;T1=t;I1=id}NR==2{t=0;for(i=2;i<=NF;i++)t+=$i;id=$5+$6;d=t-T1;di=id-I1;if(d>0)printf "%.1f",100*(d-di)/d;else print "0.0"}')`,
  `MEM=$(awk 'BEGIN{OFS="||"}/MemTotal/{mt=$2}/MemFree/{mf=$2}/MemAvailable/{ma=$2}/^Buffers/{mb=$2}/^Cached/{mc=$2}/SwapTotal/{st=$2}/SwapFree/{sf=$2}END{print mt,mf,ma,mb,mc,st,sf}' /proc/meminfo)`,
  `DSK=$(df -h / | awk 'NR==2{gsub(/%/,"",$5);printf "%s||%s||%s||%s",$5,$2,$3,$4}')`,
  "COR=$(nproc)",
  `LA=$(awk 'BEGIN{OFS="|"}{print $1,$2,$3}' /proc/loadavg)`,
  `UP=$(uptime -p 2>/dev/null || uptime | sed 's/.*up /up /' | sed 's/,.*//')`,
  `PR=$(ps -eo pid,pcpu,pmem,comm --sort=-pcpu 2>/dev/null | head -11 | awk 'NR>1{printf "%s,%s,%s,%s\\n",$1,$2,$3,$4}')`,
  'echo "!!M!!${CPU}||${COR}||${LA}||${MEM}||${DSK}||${UP}||${PR}!!E!!"',
];

/**
 * The poll command. The script file is written afresh with a private umask;
 * a file or link another user left at the path cannot be removed in the
 * sticky /tmp, so `set -C` refuses to write through it, and the file is run
 * only when it is ours and not a link.
 */
export function metricsScript(path: string = SCRIPT_PATH): string {
  return [
    `umask 077; rm -f ${path} 2>/dev/null; set -C; cat > ${path} <<'EOFSCRIPT'`,
    ...SCRIPT_BODY,
    "EOFSCRIPT",
    `[ -O ${path} ] && [ ! -L ${path} ] && bash ${path}`,
  ].join("\n");
}

export const CLEAR_CACHE_COMMAND = "sync; echo 3 | sudo tee /proc/sys/vm/drop_caches";

export const CLEAN_DISK_COMMAND = [
  'sudo find /var/log -type f -name "*.log*" -mtime +2 -delete 2>/dev/null || true;',
  'sudo find /var/log -type f -name "*.gz" -mtime +2 -delete 2>/dev/null || true;',
  "sudo journalctl --vacuum-time=3d 2>/dev/null || true;",
  "sudo rm -rf /tmp/* 2>/dev/null || true;",
  "sudo rm -rf /var/tmp/* 2>/dev/null || true;",
  "sudo apt-get clean 2>/dev/null || true;",
  "sudo yum clean all 2>/dev/null || true;",
  'echo "Disk cleanup completed"',
].join("\n");

export interface MetricsDetails {
  memTotal: string;
  memUsed: string;
  memAvail: string;
  swapTotal: string;
  swapUsed: string;
  diskTotal: string;
  diskUsed: string;
  diskAvail: string;
}

export interface MetricsSnapshot {
  cpu: number;
  ram: number;
  disk: number;
  uptime: string;
  cpuCores?: number;
  details?: MetricsDetails;
}

export interface TopProcess {
  key: string;
  pid: number;
  cpu: number;
  memory: number;
  name: string;
}

export const EMPTY_SNAPSHOT: MetricsSnapshot = { cpu: 0, ram: 0, disk: 0, uptime: "" };

export type ParseOutcome =
  | { ok: true; snapshot: MetricsSnapshot; processes: TopProcess[]; smoothed: number }
  | { ok: false; warning: unknown[] };

function num(text: string | undefined): number {
  const n = parseFloat((text ?? "").trim());
  return Number.isNaN(n) ? 0 : n;
}

function kb(text: string | undefined): number | null {
  const n = parseInt((text ?? "").trim(), 10);
  return Number.isNaN(n) ? null : n;
}

/** kB to GB, rounded to two decimals. */
export function gb(kbValue: number): number {
  return Math.round((kbValue / 1024 / 1024) * 100) / 100;
}

const gbText = (v: number) => `${v.toFixed(2)} GB`;

/** The process rows of part 16, in the order received, without pid 0, empty or "Unknown" names. */
export function parseProcesses(part: string): TopProcess[] {
  const rows: TopProcess[] = [];
  part
    .trim()
    .split("\n")
    .filter((line) => line.trim() !== "")
    .forEach((line, index) => {
      const [pidText = "", cpu, mem, name = ""] = line.split(",");
      const pid = parseInt(pidText.trim(), 10) || 0;
      const trimmed = name.trim();
      if (pid === 0 || trimmed === "" || trimmed === "Unknown") return;
      rows.push({ key: pidText.trim() || String(index), pid, cpu: num(cpu), memory: num(mem), name: trimmed });
    });
  return rows;
}

/**
 * One poll reply to the figures. `previousSmoothed` is the last smoothed
 * processor value (null before the first frame).
 */
export function parseMetrics(result: RemoteCommandResult, previousSmoothed: number | null): ParseOutcome {
  if (!result.success) return { ok: false, warning: ["[InfraDetails] Command failed:", result.stderr] };
  const output = (result.output ?? "").trim();
  const start = output.indexOf("!!M!!");
  const end = start < 0 ? -1 : output.indexOf("!!E!!", start + 5);
  if (start < 0 || end < 0) return { ok: false, warning: ["[InfraDetails] No markers in output"] };
  const parts = output.slice(start + 5, end).split("||");
  if (parts.length < 16) return { ok: false, warning: ["[InfraDetails] Expected 16+ parts, got", parts.length] };

  const raw = num(parts[0]);
  const cpu = previousSmoothed === null ? raw : raw * 0.7 + previousSmoothed * 0.3;

  const memTotalKb = kb(parts[3]) ?? 0;
  const memFreeKb = kb(parts[4]) ?? 0;
  // Kernels before 3.14 have no MemAvailable: estimate it the classic way.
  const memAvailKb = kb(parts[5]) ?? memFreeKb + (kb(parts[6]) ?? 0) + (kb(parts[7]) ?? 0);
  const swapTotalKb = kb(parts[8]) ?? 0;
  const swapFreeKb = kb(parts[9]) ?? 0;
  const total = gb(memTotalKb);
  const used = gb(memTotalKb - memAvailKb);

  const uptimeText = parts[14] ?? "";
  const snapshot: MetricsSnapshot = {
    cpu,
    ram: total === 0 ? 0 : (used / total) * 100,
    disk: num(parts[10]),
    uptime: uptimeText.replace("up ", "").trim(),
    cpuCores: parseInt(parts[1].trim(), 10) || 0,
    details: {
      memTotal: gbText(total),
      memUsed: gbText(used),
      memAvail: gbText(gb(memAvailKb)),
      swapTotal: gbText(gb(swapTotalKb)),
      swapUsed: gbText(gb(swapTotalKb - swapFreeKb)),
      diskTotal: parts[11].trim(),
      diskUsed: parts[12].trim(),
      diskAvail: parts[13].trim(),
    },
  };
  return { ok: true, snapshot, processes: parseProcesses(parts[15]), smoothed: cpu };
}

/** The two gradient stops of a gauge at `percent`. */
export function gaugeColors(percent: number): [string, string] {
  if (percent >= 90) return ["#ef4444", "#dc2626"];
  if (percent >= 80) return ["#f97316", "#ea580c"];
  if (percent >= 60) return ["#eab308", "#ca8a04"];
  return ["#10b981", "#059669"];
}

/** Processor and disk gauges switch to the error style above 90. */
export function isCritical(percent: number): boolean {
  return percent > 90;
}
