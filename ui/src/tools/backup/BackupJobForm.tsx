// The dialog that creates or edits one backup job. Only the fields on screen
// are part of the values; key fields are masked and never logged.
import { useEffect, useState } from "react";
import { App, Button, Card, Form, Input, Modal, Radio, Select, Tooltip } from "antd";
import { CloudOutlined, FolderOutlined, SwapOutlined } from "@ant-design/icons";
import { errorText } from "../../platform";
import type { BackupJob } from "./jobsFile";
import { testBackupConnection, type JobValues } from "./operations";
import type { ShellQueue } from "./shellQueue";
import { AdvancedSection, DestinationSection } from "./DestinationSection";
import { ScheduleSection } from "./ScheduleSection";
import { buildJobValues, choicesOf, FORM_DEFAULTS, NEW_JOB_CHOICES, toFormValues, type ScheduleChoices } from "./formValues";

export interface BackupJobFormProps {
  visible: boolean;
  onCancel: () => void;
  /** (values) for a new job, (job id, values) for an edited one. */
  onSubmit: (idOrValues: string | JobValues, values?: JobValues) => Promise<void>;
  initialValues: BackupJob | null;
  backupShell: ShellQueue;
  jobs: BackupJob[];
  initialPath: string | null;
}

const isValidationError = (e: unknown) => !!e && typeof e === "object" && "errorFields" in e;

const titleIcon = (type: string) => (type === "sftp" ? <SwapOutlined /> : type === "local" ? <FolderOutlined /> : <CloudOutlined />);

export function BackupJobForm({ visible, onCancel, onSubmit, initialValues, backupShell, jobs, initialPath }: BackupJobFormProps) {
  const { message } = App.useApp();
  const [form] = Form.useForm();
  const [choices, setChoices] = useState<ScheduleChoices>(NEW_JOB_CHOICES);
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [, setTick] = useState(0);
  const setChoice = (patch: Partial<ScheduleChoices>) => setChoices((c) => ({ ...c, ...patch }));

  useEffect(() => {
    if (!visible) return;
    form.resetFields();
    if (initialValues) {
      setChoices(choicesOf(initialValues));
      form.setFieldsValue(toFormValues(initialValues));
    } else {
      setChoices(NEW_JOB_CHOICES);
    }
  }, [visible, initialValues, form]);

  // The summaries follow the clock while a schedule is being set.
  useEffect(() => {
    if (!visible || (choices.scheduleType !== "interval" && choices.scheduleType !== "custom")) return;
    const t = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(t);
  }, [visible, choices.scheduleType]);

  const values = async (): Promise<JobValues> => buildJobValues(await form.validateFields(), choices);

  const save = async () => {
    let v: JobValues;
    try {
      v = await values();
    } catch (e) {
      if (!isValidationError(e)) message.error(errorText(e, "An error occurred while saving the job"));
      return;
    }
    setSaving(true);
    try {
      if (initialValues) await onSubmit(initialValues.id, v);
      else await onSubmit(v);
    } catch (e) {
      console.error("Form validation failed:", errorText(e, ""));
      message.error(errorText(e, "An error occurred while saving the job"));
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    let v: JobValues;
    try {
      v = await values();
    } catch (e) {
      if (!isValidationError(e)) message.error(`Connection test failed: ${errorText(e, "")}`);
      return;
    }
    if (initialPath === null) return;
    setTesting(true);
    try {
      await testBackupConnection(backupShell, v, initialPath);
      message.success("Connection test successful!");
    } catch (e) {
      message.error(`Connection test failed: ${errorText(e, "")}`);
    } finally {
      setTesting(false);
    }
  };

  const uniqueName = {
    validator: (_: unknown, name: string) =>
      name && jobs.some((j) => j.jobName === name && j.id !== initialValues?.id) ? Promise.reject(new Error("Job name must be unique")) : Promise.resolve(),
  };

  return (
    <Modal
      open={visible}
      width={800}
      onCancel={onCancel}
      forceRender
      wrapClassName="backup-job-modal"
      title={
        <span className="tw-flex tw-items-center tw-gap-2">
          {titleIcon(choices.destinationType)}
          {initialValues ? "Edit Backup Job" : "Create Backup Job"}
        </span>
      }
      footer={[
        <Button key="cancel" onClick={onCancel}>
          Cancel
        </Button>,
        <Button key="test" loading={testing} onClick={() => void test()}>
          Test Connection
        </Button>,
        <Button key="save" type="primary" loading={saving} onClick={() => void save()}>
          {initialValues ? "Update" : "Create"}
        </Button>,
      ]}
    >
      <Form form={form} layout="vertical" preserve={false} initialValues={FORM_DEFAULTS} name="backupJobForm" data-testid="backup-job-form">
        <Card size="small" title="Basic Information" className="tw-mb-3">
          <Form.Item
            name="jobName"
            label="Job Name"
            rules={[
              { required: true, message: "Please enter job name" },
              { pattern: /^[A-Za-z0-9_]+$/, message: "Job name can only contain letters, numbers,  and underscores" },
              uniqueName,
            ]}
          >
            <Input placeholder="my-backup-job" />
          </Form.Item>
          <Form.Item name="destinationType" label="Destination Type" rules={[{ required: true, message: "Please select destination type" }]}>
            <Select
              onChange={(v: string) => setChoice({ destinationType: v })}
              options={[{ value: "s3", label: <span><CloudOutlined /> S3-Compatible Storage</span> }]}
            />
          </Form.Item>
          <Form.Item name="sourcePath" label="Source Path" rules={[{ required: true, message: "Please enter source path" }]}>
            <Input placeholder="/path/to/source/directory" />
          </Form.Item>
          <Form.Item name="transferType" label="Transfer Type" rules={[{ required: true, message: "Please select transfer type" }]}>
            <Radio.Group>
              <Tooltip title="Sync: Copy files and delete files in destination that don't exist in source">
                <Radio value="sync">Sync</Radio>
              </Tooltip>
              <Tooltip title="Copy: Copy files without deleting anything in destination">
                <Radio value="copy">Copy</Radio>
              </Tooltip>
            </Radio.Group>
          </Form.Item>
        </Card>
        <Card size="small" title="Schedule Configuration" className="tw-mb-3">
          <ScheduleSection form={form} choices={choices} setChoice={setChoice} />
        </Card>
        <Card size="small" title="Destination Configuration" className="tw-mb-3">
          <DestinationSection destinationType={choices.destinationType} />
        </Card>
        <Card size="small" title="Advanced Options">
          <AdvancedSection />
        </Card>
      </Form>
    </Modal>
  );
}
