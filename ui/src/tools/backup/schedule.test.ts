import { describe, expect, it } from "vitest";
import {
  generateCustomCronSummary,
  generateScheduleSummary,
  getDaySuffix,
  validateDayWeekdayConflict,
  validateRegion,
} from "./schedule";

describe("schedule summaries", () => {
  const t = (hour: number | string, minute: number | string) => ({ hour, minute });
  it.each<[Parameters<typeof generateScheduleSummary>, string]>([
    [["daily", null], "Select time to see schedule summary"],
    [["daily", t(0, 0)], "It will run a backup every day at 12:00 AM"],
    [["hourly", t(12, 7)], "It will run a backup every day at 12:07 PM"],
    [["weekly", t(14, 5), 1], "It will run a backup every Monday at 2:05 PM"],
    [["monthly", t(0, 30), 0, 22], "It will run a backup every 22nd of month at 12:30 AM"],
    [["yearly", t("23", "59"), 0, 1, "3", "31"], "It will run a backup every 31st of March at 11:59 PM"],
  ])("interval %j", (args, text) => expect(generateScheduleSummary(...args)).toBe(text));

  it.each<[string[], string]>([
    [["30", "2", "*", "*", "1"], "It will run a backup every Monday at 2:30 AM"],
    [["*", "*", "15", "*", "*"], "It will run a backup every minute on every 15th of month"],
    [["*", "*", "*", "*", "*"], "It will run a backup every minute"],
    [["0", "12", "*", "*", "0"], "It will run a backup every Sunday at 12:00 PM"],
    [["5", "*", "*", "*", "*"], "It will run a backup every day at minute 5"],
    [["*", "13", "1", "6", "*"], "It will run a backup every 1st of June at 1:00 PM"],
    [["0", "0", "*", "12", "5"], "It will run a backup every Friday in December at 12:00 AM"],
    [["0", "3", "*", "2", "*"], "It will run a backup every day in February at 3:00 AM"],
    [["0", "3", "*/2", "*", "*"], "It will run a backup every */2 of month at 3:00 AM"],
    [["0", "3", "1", "*", "1"], "❌ Conflict: Cannot set both Day of Month and Day of Week. Use * for one of them."],
    [["0", "", "*", "*", "*"], "Complete all cron fields to see schedule summary"],
  ])("custom %j", (fields, text) => expect(generateCustomCronSummary(fields[0], fields[1], fields[2], fields[3], fields[4])).toBe(text));

  it.each([
    [1, "st"], [2, "nd"], [3, "rd"], [4, "th"], [11, "th"], [12, "th"], [13, "th"], [21, "st"], [22, "nd"], [23, "rd"], [31, "st"],
  ])("suffix of %i is %s", (day, suffix) => expect(getDaySuffix(day)).toBe(suffix));
});

describe("form rules", () => {
  it.each<[string, string, string, string | null]>([
    ["custom", "1", "1", "Cannot set both Day of Month and Day of Week. Use * for one of them."],
    ["custom", "1", "*", null],
    ["custom", "*", "1", null],
    ["interval", "1", "1", null],
  ])("%s day %s weekday %s", (type, day, weekday, message) => expect(validateDayWeekdayConflict(type, day, weekday)).toBe(message));

  it.each<[string | undefined, string | undefined, string | null]>([
    ["AWS", "", "Region is required for AWS S3"],
    ["AWS", "  ", "Region is required for AWS S3"],
    ["AWS", "eu-west-1", null],
    ["Other", "", null],
  ])("provider %s region %j", (provider, region, message) => expect(validateRegion(provider, region)).toBe(message));
});
