// Between the job form's fields and a job record: the schedule choices, the
// time of day, and the values handed to the backup manager.
import type { BackupJob, TimeOfDay } from "./jobsFile";
import { generateCronExpression } from "./rclone";

export interface ScheduleChoices {
  destinationType: string;
  scheduleType: string;
  intervalType: string;
  selectedWeekday: number;
  selectedMonthDay: number;
  selectedYearMonth: number | undefined;
  selectedYearDate: number | undefined;
}

export const NEW_JOB_CHOICES: ScheduleChoices = {
  destinationType: "s3",
  scheduleType: "manual",
  intervalType: "daily",
  selectedWeekday: 0,
  selectedMonthDay: 1,
  selectedYearMonth: 1,
  selectedYearDate: 1,
};

/** The form's own starting values. */
export const FORM_DEFAULTS = { destinationType: "s3", transferType: "sync", transfers: 4, checkers: 8 };

const CUSTOM = ["customCronMinute", "customCronHour", "customCronDay", "customCronMonth", "customCronWeekday"] as const;

const num = (v: unknown): number | undefined => {
  if (v === undefined || v === null || v === "") return undefined;
  const n = Number(v);
  return Number.isInteger(n) ? n : undefined;
};

/** The choices of an edited job: its own values, else "manual", "daily", 0 and 1 (type, month and date stay empty). */
export function choicesOf(job: BackupJob): ScheduleChoices {
  return {
    destinationType: String(job.destinationType ?? ""),
    scheduleType: String(job.scheduleType || "manual"),
    intervalType: String(job.intervalType || "daily"),
    selectedWeekday: num(job.selectedWeekday) ?? 0,
    selectedMonthDay: num(job.selectedMonthDay) ?? 1,
    selectedYearMonth: num(job.selectedYearMonth),
    selectedYearDate: num(job.selectedYearDate),
  };
}

/** "HH:mm" from the time field to hour and minute; null for anything else. */
export function timeOfDay(value: unknown): TimeOfDay | null {
  const m = /^([01]?\d|2[0-3]):([0-5]\d)$/.exec(String(value ?? "").trim());
  return m ? { hour: Number(m[1]), minute: Number(m[2]) } : null;
}

/** A stored time of day back into the time field ("HH:mm"), or undefined. */
export function timeText(time: unknown): string | undefined {
  if (!time || typeof time !== "object") return undefined;
  const { hour, minute } = time as Record<string, unknown>;
  const h = num(hour);
  const m = num(minute);
  if (h === undefined || m === undefined || h < 0 || h > 23 || m < 0 || m > 59) return undefined;
  return `${String(h).padStart(2, "0")}:${String(m).padStart(2, "0")}`;
}

/** The field values of an edited job: the record, with numbers as numbers and the time as "HH:mm". */
export function toFormValues(job: BackupJob): Record<string, unknown> {
  const values: Record<string, unknown> = { ...job, scheduleTime: timeText(job.scheduleTime) };
  for (const key of ["transfers", "checkers", "sshPort", "selectedWeekday", "selectedMonthDay", "selectedYearMonth", "selectedYearDate"]) {
    if (key in values) values[key] = num(values[key]);
  }
  for (const key of CUSTOM) {
    if (values[key] === undefined && job.customCronFields?.[key] !== undefined) values[key] = job.customCronFields[key];
  }
  delete values.id;
  delete values.schedule;
  delete values.customCronFields;
  delete values.createdAt;
  delete values.updatedAt;
  return values;
}

/**
 * The values handed to the backup manager: the shown fields, the cron
 * expression, and the schedule choices. Throws when a custom field is outside
 * cron's syntax.
 */
export function buildJobValues(fields: Record<string, unknown>, choices: ScheduleChoices): Omit<BackupJob, "id"> {
  const customCronFields: Record<string, string | undefined> = {};
  for (const key of CUSTOM) customCronFields[key] = fields[key] === undefined ? undefined : String(fields[key]).trim();
  const scheduleTime = timeOfDay(fields.scheduleTime) ?? undefined;
  const schedule = generateCronExpression(
    choices.scheduleType,
    choices.intervalType,
    scheduleTime,
    customCronFields,
    choices.selectedWeekday,
    choices.selectedMonthDay,
    choices.selectedYearMonth ?? 1,
    choices.selectedYearDate ?? 1,
  );
  return {
    ...fields,
    jobName: String(fields.jobName ?? ""),
    schedule,
    scheduleType: choices.scheduleType,
    intervalType: choices.intervalType,
    scheduleTime,
    customCronFields,
    selectedWeekday: choices.selectedWeekday,
    selectedMonthDay: choices.selectedMonthDay,
    selectedYearMonth: choices.selectedYearMonth,
    selectedYearDate: choices.selectedYearDate,
  } as Omit<BackupJob, "id">;
}
