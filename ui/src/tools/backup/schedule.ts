// Plain-language sentences for a backup job's schedule, and the form's
// cross-field rules.
import type { TimeOfDay } from "./jobsFile";

export const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
export const MONTHS = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];

export function getDaySuffix(day: number): string {
  if (day % 100 >= 11 && day % 100 <= 13) return "th";
  return ({ 1: "st", 2: "nd", 3: "rd" } as Record<number, string>)[day % 10] ?? "th";
}

const hour12 = (h: number) => (h === 0 ? 12 : h > 12 ? h - 12 : h);
const meridiem = (h: number) => (h >= 12 ? "PM" : "AM");
const two = (n: number) => String(n).padStart(2, "0");
const int = (v: unknown) => parseInt(String(v), 10);

/** "2:05 PM" */
export function clockText(hour: number, minute: number): string {
  return `${hour12(hour)}:${two(minute)} ${meridiem(hour)}`;
}

// A field that is not a plain number (a range or a step) is shown as typed.
const weekdayName = (v: string) => WEEKDAYS[int(v)] ?? v;
const monthName = (v: string) => MONTHS[int(v) - 1] ?? v;
const dayText = (v: string) => (Number.isNaN(int(v)) || String(int(v)) !== v ? v : `${v}${getDaySuffix(int(v))}`);

export function generateScheduleSummary(
  intervalType: string | undefined,
  time: TimeOfDay | null | undefined,
  weekday: unknown = 0,
  monthDay: unknown = 1,
  yearMonth: unknown = 1,
  yearDate: unknown = 1,
): string {
  if (!time) return "Select time to see schedule summary";
  const t = clockText(int(time.hour), int(time.minute));
  switch (intervalType) {
    case "weekly":
      return `It will run a backup every ${WEEKDAYS[int(weekday)]} at ${t}`;
    case "monthly":
      return `It will run a backup every ${int(monthDay)}${getDaySuffix(int(monthDay))} of month at ${t}`;
    case "yearly":
      return `It will run a backup every ${int(yearDate)}${getDaySuffix(int(yearDate))} of ${MONTHS[int(yearMonth) - 1]} at ${t}`;
    default:
      return `It will run a backup every day at ${t}`;
  }
}

export const DAY_WEEKDAY_CONFLICT = "Cannot set both Day of Month and Day of Week. Use * for one of them.";

export function generateCustomCronSummary(minute: string, hour: string, day: string, month: string, weekday: string): string {
  const fields = [minute, hour, day, month, weekday].map((f) => (f ?? "").trim());
  if (fields.some((f) => f === "")) return "Complete all cron fields to see schedule summary";
  const [m, h, d, mo, wd] = fields;
  const set = (f: string) => f !== "*";
  if (set(d) && set(wd)) return `❌ Conflict: ${DAY_WEEKDAY_CONFLICT}`;

  let time: string;
  if (set(m) && set(h)) time = ` at ${hour12(int(h))}:${two(int(m))} ${meridiem(int(h))}`;
  else if (set(m)) time = ` at minute ${m}`;
  else if (set(h)) time = ` at ${hour12(int(h))}:00 ${meridiem(int(h))}`;
  else time = " every minute";

  let date: string;
  if (set(mo) && set(wd)) date = `every ${weekdayName(wd)} in ${monthName(mo)}`;
  else if (set(mo) && set(d)) date = `every ${dayText(d)} of ${monthName(mo)}`;
  else if (set(wd)) date = `every ${weekdayName(wd)}`;
  else if (set(d)) date = `every ${dayText(d)} of month`;
  else if (set(mo)) date = `every day in ${monthName(mo)}`;
  else date = "every day";

  if (!set(m) && !set(h)) return `It will run a backup ${date === "every day" ? "every minute" : `every minute on ${date}`}`;
  return `It will run a backup ${date}${time}`;
}

/** The custom schedule's day and weekday cannot both be set; the message, or null when valid. */
export function validateDayWeekdayConflict(scheduleType: string, day: string | undefined, weekday: string | undefined): string | null {
  if (scheduleType !== "custom" || !day || !weekday) return null;
  return day !== "*" && weekday !== "*" ? DAY_WEEKDAY_CONFLICT : null;
}

export function validateRegion(provider: string | undefined, region: string | undefined): string | null {
  return provider === "AWS" && !(region ?? "").trim() ? "Region is required for AWS S3" : null;
}
