// "Schedule Configuration" of the job form: manual, a recurring interval, or
// the five fields of a cron expression, each with its plain-language summary.
import { Alert, Col, Form, Input, Radio, Row, Select, Tooltip, type FormInstance } from "antd";
import { generateCronExpression, isValidCronField } from "./rclone";
import { generateCustomCronSummary, generateScheduleSummary, MONTHS, validateDayWeekdayConflict, WEEKDAYS } from "./schedule";
import { timeOfDay, type ScheduleChoices } from "./formValues";

interface Props {
  form: FormInstance;
  choices: ScheduleChoices;
  setChoice: (patch: Partial<ScheduleChoices>) => void;
}

const TIMEZONE = (
  <Alert
    type="warning"
    showIcon
    message="Timezone Notice"
    description="The selected time will be based on the server's timezone. Make sure your server timezone is correctly configured."
    className="tw-mb-3"
  />
);

const CUSTOM_FIELDS: [string, string, string, string][] = [
  ["customCronMinute", "Minute", "Minute (0-59) or * for every minute", "0-59 or *"],
  ["customCronHour", "Hour", "Hour (0-23) or * for every hour", "0-23 or *"],
  ["customCronDay", "Day", "Day of month (1-31) or * for every day", "1-31 or *"],
  ["customCronMonth", "Month", "Month (1-12) or * for every month", "1-12 or *"],
  ["customCronWeekday", "Weekday", "Day of week (0-6, 0=Sunday) or * for every day", "0-6 or *"],
];

const days = Array.from({ length: 31 }, (_, i) => ({ value: i + 1, label: String(i + 1) }));

function IntervalFields({ form, choices, setChoice }: Props) {
  const time = timeOfDay(Form.useWatch("scheduleTime", form));
  let cron = "";
  try {
    cron = time ? generateCronExpression("interval", choices.intervalType, time, null, choices.selectedWeekday, choices.selectedMonthDay, choices.selectedYearMonth, choices.selectedYearDate) : "";
  } catch {
    cron = "";
  }
  const summary = generateScheduleSummary(choices.intervalType, time, choices.selectedWeekday, choices.selectedMonthDay, choices.selectedYearMonth, choices.selectedYearDate);
  return (
    <>
      {TIMEZONE}
      <Row gutter={16}>
        <Col span={12}>
          <Form.Item name="intervalType" label="Interval Type" rules={[{ required: true, message: "Please select interval type" }]} initialValue="daily">
            <Select
              onChange={(v: string) => setChoice({ intervalType: v })}
              options={["Daily", "Weekly", "Monthly", "Yearly"].map((l) => ({ value: l.toLowerCase(), label: l }))}
            />
          </Form.Item>
        </Col>
        <Col span={12}>
          <Form.Item name="scheduleTime" label="Time" rules={[{ required: true, message: "Please select time" }]}>
            <Input type="time" placeholder="Select time" aria-label="Time" />
          </Form.Item>
        </Col>
      </Row>
      {choices.intervalType === "weekly" && (
        <Form.Item name="selectedWeekday" label="Day of Week" initialValue={choices.selectedWeekday}>
          <Select onChange={(v: number) => setChoice({ selectedWeekday: v })} options={WEEKDAYS.map((d, i) => ({ value: i, label: d }))} />
        </Form.Item>
      )}
      {choices.intervalType === "monthly" && (
        <Form.Item name="selectedMonthDay" label="Day of Month" initialValue={choices.selectedMonthDay}>
          <Select onChange={(v: number) => setChoice({ selectedMonthDay: v })} options={days} />
        </Form.Item>
      )}
      {choices.intervalType === "yearly" && (
        <Row gutter={16}>
          <Col span={12}>
            <Form.Item name="selectedYearMonth" label="Month" initialValue={choices.selectedYearMonth}>
              <Select onChange={(v: number) => setChoice({ selectedYearMonth: v })} options={MONTHS.map((m, i) => ({ value: i + 1, label: m }))} />
            </Form.Item>
          </Col>
          <Col span={12}>
            <Form.Item name="selectedYearDate" label="Date" initialValue={choices.selectedYearDate}>
              <Select onChange={(v: number) => setChoice({ selectedYearDate: v })} options={days} />
            </Form.Item>
          </Col>
        </Row>
      )}
      <Alert
        type="success"
        message="Schedule Summary"
        description={
          <div data-testid="schedule-summary">
            <strong>{summary}</strong>
            <div className="tw-text-xs">{time ? `Cron: ${cron}` : "Select time to see cron expression"}</div>
          </div>
        }
      />
    </>
  );
}

function CustomFields({ form }: Pick<Props, "form">) {
  const watched = CUSTOM_FIELDS.map(([name]) => String(Form.useWatch(name, form) ?? ""));
  const preview = watched.map((f) => f.trim() || "*").join(" ");
  const conflictRule = (other: string) => ({
    validator: (_: unknown, value: string) => {
      const [day, weekday] = other === "customCronWeekday" ? [value, form.getFieldValue(other)] : [form.getFieldValue(other), value];
      const problem = validateDayWeekdayConflict("custom", day, weekday);
      return problem ? Promise.reject(new Error(problem)) : Promise.resolve();
    },
  });
  const syntaxRule = {
    validator: (_: unknown, value: string) =>
      !value || isValidCronField(String(value).trim()) ? Promise.resolve() : Promise.reject(new Error("Use digits, *, commas, - and / only")),
  };
  return (
    <>
      {TIMEZONE}
      <Row gutter={8}>
        {CUSTOM_FIELDS.map(([name, label, tip, placeholder]) => (
          <Col span={4} key={name}>
            <Form.Item
              name={name}
              label={<Tooltip title={tip}>{label}</Tooltip>}
              initialValue="*"
              dependencies={name === "customCronDay" ? ["customCronWeekday"] : name === "customCronWeekday" ? ["customCronDay"] : []}
              rules={[
                { required: true, message: "Required" },
                syntaxRule,
                ...(name === "customCronDay" ? [conflictRule("customCronWeekday")] : []),
                ...(name === "customCronWeekday" ? [conflictRule("customCronDay")] : []),
              ]}
            >
              <Input placeholder={placeholder} aria-label={label} />
            </Form.Item>
          </Col>
        ))}
        <Col span={4}>
          <div className="tw-text-xs tw-text-white/60">Preview</div>
          <code data-testid="cron-preview">{preview}</code>
        </Col>
      </Row>
      <Alert
        type="info"
        className="tw-mb-3"
        message="Cron Expression Help"
        description={
          <div className="tw-text-xs">
            <div>Common Examples:</div>
            <div><code>0 2 * * *</code> - Daily at 2:00 AM</div>
            <div><code>0 9 * * 1</code> - Every Monday at 9:00 AM</div>
            <div><code>0 0 1 * *</code> - Monthly on 1st at midnight</div>
            <div><code>0 12 * * 0</code> - Every Sunday at noon</div>
            <div>
              <strong>⚠️ Important:</strong> You cannot set both Day of Month and Day of Week together. Use <code>*</code> for one of them to avoid conflicts.
            </div>
          </div>
        }
      />
      <Alert
        type="success"
        message="Schedule Summary"
        description={
          <div data-testid="schedule-summary">
            <strong>{generateCustomCronSummary(watched[0], watched[1], watched[2], watched[3], watched[4])}</strong>
            <div className="tw-text-xs">{`Cron: ${preview}`}</div>
          </div>
        }
      />
    </>
  );
}

export function ScheduleSection(props: Props) {
  const { choices, setChoice } = props;
  return (
    <>
      <Form.Item name="scheduleType" label="Schedule Type" initialValue="manual">
        <Radio.Group onChange={(e) => setChoice({ scheduleType: e.target.value as string })}>
          <Radio value="manual">Manual - Run backups manually only</Radio>
          <Radio value="interval">Interval - Set up recurring backups</Radio>
          <Radio value="custom">Custom - Advanced cron expression</Radio>
        </Radio.Group>
      </Form.Item>
      {choices.scheduleType === "interval" && <IntervalFields {...props} />}
      {choices.scheduleType === "custom" && <CustomFields form={props.form} />}
    </>
  );
}
