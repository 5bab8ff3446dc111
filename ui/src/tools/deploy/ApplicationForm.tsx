// "Add New Application": describes a Node.js application, builds its
// deployment steps and runs them in DeploymentProgress. Every opening resets
// the form and loads the Node.js releases again, marked by what nvm has
// installed on the server.
import { useEffect, useRef, useState } from "react";
import { Button, Form, Input, Modal, Space } from "antd";
import { toast, type ShellBinding } from "../../frame";
import { errorText } from "../../platform";
import { BasicInfoCard, BuildConfigCard, DomainsCard, EnvVarsCard, NodeVersionCard } from "./ApplicationFormCards";
import { DeploymentProgress } from "./DeploymentProgress";
import { defaultBuildCommand, parseBulkEnv, type GitUrlMode } from "./formRules";
import type { NodeRelease } from "./nodeReleases";
import { detectInstalledNodeVersions, fetchNodeReleases } from "./releases";
import { buildDeploymentSteps, folderName, type AppType, type ApplicationValues, type DeploymentStep, type EnvVar } from "./steps";

export interface ApplicationFormValues extends ApplicationValues {
  useSSL?: boolean;
}

export interface ApplicationFormProps {
  visible: boolean;
  onSubmit: (values: ApplicationFormValues) => void;
  onCancel: () => void;
  fileManagerShell: ShellBinding;
  initialValues?: Partial<ApplicationFormValues> | null;
}

const DEFAULTS = { environment: "development", appType: "nodejs", startCommand: "npm start", useSSL: false };

const BULK_PLACEHOLDER = "DATABASE_URL=postgres://user:password@localhost:5432/app\nNODE_ENV=production\nPORT=3000";

function BulkPasteDialog({ open, onAdd, onClose }: { open: boolean; onAdd: (rows: EnvVar[]) => void; onClose: () => void }) {
  const [text, setText] = useState("");
  useEffect(() => {
    if (open) setText("");
  }, [open]);
  return (
    <Modal
      open={open}
      title="Paste Environment Variables"
      width={720}
      onOk={() => {
        onAdd(parseBulkEnv(text));
        onClose();
      }}
      onCancel={onClose}
      destroyOnHidden
    >
      <p>Paste your environment variables in KEY=VALUE format (one per line)</p>
      <Input.TextArea rows={12} value={text} onChange={(e) => setText(e.target.value)} placeholder={BULK_PLACEHOLDER} />
    </Modal>
  );
}

export function ApplicationForm({ visible, onSubmit, onCancel, fileManagerShell, initialValues }: ApplicationFormProps) {
  const [form] = Form.useForm<ApplicationFormValues>();
  const [gitMode, setGitMode] = useState<GitUrlMode>("https");
  const [releases, setReleases] = useState<NodeRelease[]>([]);
  const [releasesLoading, setReleasesLoading] = useState(false);
  const [fetched, setFetched] = useState(false);
  const [steps, setSteps] = useState<DeploymentStep[]>([]);
  const [progressOpen, setProgressOpen] = useState(false);
  const [appData, setAppData] = useState<ApplicationFormValues | null>(null);
  const [bulkOpen, setBulkOpen] = useState(false);
  const releasesRef = useRef<NodeRelease[]>([]);
  const shellRef = useRef(fileManagerShell);
  shellRef.current = fileManagerShell;

  const name = Form.useWatch("name", form) ?? "";
  const environment = Form.useWatch("environment", form) ?? "";
  const appType = (Form.useWatch("appType", form) ?? "nodejs") as AppType;
  const useSSL = !!Form.useWatch("useSSL", form);
  const domains = Form.useWatch("domains", form) as { domain?: string }[] | undefined;
  const folder = name || environment ? folderName(environment, name) : "";

  useEffect(() => {
    if (!visible) {
      setFetched(false);
      return;
    }
    let current = true;
    form.resetFields();
    if (initialValues) form.setFieldsValue(initialValues);
    form.setFieldValue("buildCommand", defaultBuildCommand(form.getFieldValue("appType") ?? "nodejs") || undefined);
    setGitMode("https");
    setSteps([]);
    setProgressOpen(false);
    setReleases([]);
    releasesRef.current = [];
    setReleasesLoading(true);
    void fetchNodeReleases().then((list) => {
      if (!current) return;
      releasesRef.current = list;
      setReleases(list);
      setFetched(true);
    });
    return () => {
      current = false;
    };
    // Only an opening resets the form; later changes of the props do not.
  }, [visible]);

  // The probe runs once per opening, after the list arrived and once the
  // shell is open (a probe written before would never be answered).
  const connected = fileManagerShell.isConnected;
  useEffect(() => {
    if (!visible || !fetched || !connected) return;
    let current = true;
    detectInstalledNodeVersions(
      shellRef.current,
      () => releasesRef.current,
      () => current && setReleasesLoading(false),
      (marked) => {
        if (!current) return;
        releasesRef.current = marked;
        setReleases(marked);
      },
    );
    return () => {
      current = false;
    };
  }, [visible, fetched, connected]);

  const create = async () => {
    let values: ApplicationFormValues;
    try {
      values = await form.validateFields();
    } catch (e) {
      console.error("Form validation failed:", e);
      return;
    }
    try {
      const target = folderName(values.environment, values.name);
      setSteps(buildDeploymentSteps(values, target));
      setAppData(values);
      setProgressOpen(true);
    } catch (e) {
      toast.error(errorText(e, String(e)));
    }
  };

  const addRows = (rows: EnvVar[]) => {
    form.setFieldValue("envVars", [...((form.getFieldValue("envVars") as EnvVar[] | undefined) ?? []), ...rows]);
    toast.success(`Added ${rows.length} environment variables`);
  };

  return (
    <>
      <Modal
        open={visible}
        title="Add New Application"
        width={700}
        onCancel={onCancel}
        footer={
          <Space>
            <Button onClick={onCancel}>Cancel</Button>
            <Button type="primary" onClick={() => void create()}>
              Create
            </Button>
          </Space>
        }
        forceRender
        // The dialog stays mounted between openings (autoFocus works once) and
        // takes the focus itself while it opens: the name field gets it after.
        afterOpenChange={(open) => {
          if (open) form.getFieldInstance("name")?.focus?.();
        }}
      >
        <Form
          form={form}
          name="applicationForm"
          layout="vertical"
          preserve={false}
          initialValues={DEFAULTS}
          onValuesChange={(changed: Partial<ApplicationFormValues>) => {
            if (changed.appType && defaultBuildCommand(changed.appType)) {
              form.setFieldValue("buildCommand", defaultBuildCommand(changed.appType));
            }
          }}
        >
          <div className="tw-flex tw-flex-col tw-gap-4" data-testid="application-form">
            <BasicInfoCard folder={folder} gitMode={gitMode} setGitMode={setGitMode} />
            <NodeVersionCard releases={releases} loading={releasesLoading} />
            <BuildConfigCard appType={appType} />
            <EnvVarsCard onBulkPaste={() => setBulkOpen(true)} />
            <DomainsCard useSSL={useSSL} hasDomains={(domains?.length ?? 0) > 0} />
          </div>
        </Form>
      </Modal>
      <BulkPasteDialog open={bulkOpen} onAdd={addRows} onClose={() => setBulkOpen(false)} />
      <DeploymentProgress
        visible={progressOpen}
        deploymentSteps={steps}
        appData={appData}
        fileManagerShell={fileManagerShell}
        onCancel={() => setProgressOpen(false)}
        onComplete={(success, values) => {
          setProgressOpen(false);
          if (success && values) onSubmit(values);
        }}
      />
    </>
  );
}
