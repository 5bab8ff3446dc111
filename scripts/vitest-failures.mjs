// Prints the failed cases of a Vitest JSON report (file, name, the first
// lines of each failure), so a CI log that keeps only its tail still says
// which interface test failed and how. A run can also fail with every case
// passed (an error outside any test); the report does not hold those, so
// then the end of the run's own log is printed instead.
import { readFileSync } from "node:fs";
import { relative } from "node:path";

const [reportPath, root = process.cwd(), logPath] = process.argv.slice(2);
const LOG_TAIL_LINES = 80;

function printLogTail() {
  if (!logPath) return;
  try {
    const lines = readFileSync(logPath, "utf8")
      .replace(/\x1b\[[0-9;]*m/g, "")
      .split("\n");
    console.log(`(the last ${LOG_TAIL_LINES} lines of ${logPath}:)`);
    console.log(lines.slice(-LOG_TAIL_LINES).join("\n"));
  } catch (err) {
    console.log(`(no Vitest log at ${logPath}: ${err.message})`);
  }
}

let report;
try {
  report = JSON.parse(readFileSync(reportPath, "utf8"));
} catch (err) {
  console.log(`(no Vitest report at ${reportPath}: ${err.message})`);
  printLogTail();
  process.exit(0);
}

const MAX_LINES = 12;
// A failure's first lines (a page's markup can run to hundreds), then the
// stack frames in our own files, which say where in the test it stopped.
const brief = (msg) => {
  const lines = msg.replace(/\x1b\[[0-9;]*m/g, "").split("\n");
  const frame = (line) => /^\s*at /.test(line);
  const text = lines.filter((line) => !frame(line)).slice(0, MAX_LINES);
  const ours = lines.filter((line) => frame(line) && !/node_modules|node:internal|<anonymous>/.test(line));
  return [...text, ...ours].join("\n  ");
};

let printed = 0;
for (const file of report.testResults ?? []) {
  const name = relative(root, file.name);
  const failed = (file.assertionResults ?? []).filter((t) => t.status === "failed");
  if (failed.length === 0 && file.status === "failed") {
    // The file itself failed (an import, a hook): its message says why.
    console.log(`FAIL ${name}\n  ${brief(file.message ?? "")}`);
    printed++;
  }
  for (const t of failed) {
    console.log(`FAIL ${name} > ${t.fullName} (${Math.round(t.duration ?? 0)} ms)`);
    printed++;
    for (const msg of t.failureMessages ?? []) {
      console.log(`  ${brief(msg)}`);
    }
  }
}
if (printed === 0) printLogTail();
