import { useEffect, useRef, useState } from "react";
import { Alert, Button, Checkbox, Form, Input, Tooltip } from "antd";
import { InfoCircleOutlined } from "@ant-design/icons";
import { Modal } from "../../components/Modal";
import { CommandListEditor } from "./CommandListEditor";
import { OS_CHOICES, asText, asTextList, type AddonRecord } from "./addons";

/** The form's own fields; a field the user never touched stays undefined. */
export interface AddonFormFields {
  title?: string;
  description?: string;
  supportedOs?: string[];
  checkCommand?: string;
  importantNotes?: string;
}

export type AddonFormValues = AddonFormFields & { installCommands: string[]; removeCommands: string[] };

export interface AddonFormModalProps {
  isOpen: boolean;
  onClose: () => void;
  onSubmit: (values: AddonFormValues) => Promise<void> | void;
  initialValues?: AddonRecord | null;
}

const EMPTY: AddonFormFields = { supportedOs: ["linux"] };

type Errors = Partial<Record<"title" | "description" | "supportedOs", string>>;

export function validateAddonFields(fields: AddonFormFields): Errors {
  const errors: Errors = {};
  if (!fields.title?.trim()) errors.title = "Please enter a name";
  if (!fields.description?.trim()) errors.description = "Please enter a description";
  if (!fields.supportedOs || fields.supportedOs.length === 0) errors.supportedOs = "Please select at least one OS";
  return errors;
}

function fieldsOf(addon: AddonRecord): AddonFormFields {
  return {
    title: asText(addon.title),
    description: asText(addon.description),
    supportedOs: asTextList(addon.supportedOs),
    checkCommand: addon.checkCommand === undefined ? undefined : asText(addon.checkCommand),
    importantNotes: addon.importantNotes === undefined ? undefined : asText(addon.importantNotes),
  };
}

function definedOnly(fields: AddonFormFields): AddonFormFields {
  return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)) as AddonFormFields;
}

/** Creates or edits one add-on. Cancel keeps the typed text for the next opening. */
export function AddonFormModal({ isOpen, onClose, onSubmit, initialValues }: AddonFormModalProps) {
  const [fields, setFields] = useState<AddonFormFields>(EMPTY);
  const [install, setInstall] = useState<string[]>([]);
  const [remove, setRemove] = useState<string[]>([]);
  const [newInstall, setNewInstall] = useState("");
  const [newRemove, setNewRemove] = useState("");
  const [errors, setErrors] = useState<Errors>({});
  const [submitting, setSubmitting] = useState(false);
  const lastWasEdit = useRef(false);

  const clear = () => {
    setFields(EMPTY);
    setInstall([]);
    setRemove([]);
    setNewInstall("");
    setNewRemove("");
    setErrors({});
  };

  useEffect(() => {
    if (!isOpen) return;
    if (initialValues) {
      setFields(fieldsOf(initialValues));
      setInstall(asTextList(initialValues.installCommands));
      setRemove(asTextList(initialValues.removeCommands));
      setNewInstall("");
      setNewRemove("");
      setErrors({});
      lastWasEdit.current = true;
    } else if (lastWasEdit.current) {
      clear();
      lastWasEdit.current = false;
    }
  }, [isOpen, initialValues]);

  const change = <K extends keyof AddonFormFields>(key: K, value: AddonFormFields[K]) => {
    const next = { ...fields, [key]: value };
    setFields(next);
    if (key in errors) setErrors((e) => ({ ...e, [key]: validateAddonFields(next)[key as keyof Errors] }));
  };

  const submit = async () => {
    const found = validateAddonFields(fields);
    setErrors(found);
    if (Object.values(found).some(Boolean) || install.length === 0) return;
    setSubmitting(true);
    try {
      await onSubmit({ ...definedOnly(fields), installCommands: install, removeCommands: remove });
    } finally {
      setSubmitting(false);
    }
    clear();
    onClose();
  };

  const addTo = (text: string, set: (f: (list: string[]) => string[]) => void, reset: (t: string) => void) => {
    const trimmed = text.trim();
    if (!trimmed) return;
    set((list) => [...list, trimmed]);
    reset("");
  };

  const status = (key: keyof Errors) => (errors[key] ? "error" : undefined);

  return (
    <Modal isOpen={isOpen} onClose={onClose} title={initialValues ? "Edit Add-on" : "Create New Add-on"}>
      <Form layout="vertical" component="div" data-addon-form>
        <Form.Item label="Add-on Name" required validateStatus={status("title")} help={errors.title}>
          <Input value={fields.title ?? ""} placeholder="e.g., Install Node.js" onChange={(e) => change("title", e.target.value)} />
        </Form.Item>
        <Form.Item label="Description" required validateStatus={status("description")} help={errors.description}>
          <Input.TextArea
            rows={2}
            value={fields.description ?? ""}
            placeholder="Describe what this add-on does..."
            onChange={(e) => change("description", e.target.value)}
          />
        </Form.Item>
        <Form.Item label="Supported Operating Systems" required validateStatus={status("supportedOs")} help={errors.supportedOs}>
          <Checkbox.Group options={OS_CHOICES} value={fields.supportedOs ?? []} onChange={(v) => change("supportedOs", v as string[])} />
        </Form.Item>
        <Form.Item label="Check Command" tooltip="Command to check if the tool is already installed">
          <Input
            className="tw-font-mono"
            value={fields.checkCommand ?? ""}
            placeholder="e.g., node --version"
            onChange={(e) => change("checkCommand", e.target.value)}
          />
        </Form.Item>
        <Form.Item
          label="Installation Commands"
          required
          validateStatus={install.length === 0 ? "error" : undefined}
          help={install.length === 0 ? "At least one command is required" : undefined}
        >
          <CommandListEditor
            commands={install}
            newCommand={newInstall}
            onNewCommandChange={setNewInstall}
            onAdd={() => addTo(newInstall, setInstall, setNewInstall)}
            onRemove={(i) => setInstall((list) => list.filter((_, j) => j !== i))}
            placeholder="Enter installation command..."
          />
        </Form.Item>
        <Alert
          className="tw-mb-4"
          type="info"
          showIcon
          icon={<InfoCircleOutlined />}
          message="Using Variables"
          description={
            <div>
              <div>You can use variables in your commands using the {"${variable}"} syntax.</div>
              <div>
                Example: <code>{"git clone ${repo_url}"}</code>
              </div>
              <div>Users will be prompted to enter values for these variables before running the add-on.</div>
            </div>
          }
        />
        <Form.Item label={<Tooltip title="Commands to remove/uninstall the tool">Remove Commands</Tooltip>}>
          <CommandListEditor
            commands={remove}
            newCommand={newRemove}
            onNewCommandChange={setNewRemove}
            onAdd={() => addTo(newRemove, setRemove, setNewRemove)}
            onRemove={(i) => setRemove((list) => list.filter((_, j) => j !== i))}
            placeholder="Enter remove command..."
          />
        </Form.Item>
        <Form.Item label="Important Notes (Optional)">
          <Input.TextArea
            rows={2}
            value={fields.importantNotes ?? ""}
            placeholder="Any important information users should know..."
            onChange={(e) => change("importantNotes", e.target.value)}
          />
        </Form.Item>
        <div className="tw-flex tw-justify-end tw-gap-2">
          <Button onClick={onClose}>Cancel</Button>
          <Button type="primary" loading={submitting} disabled={install.length === 0} onClick={() => void submit()}>
            {initialValues ? "Update Add-on" : "Create Add-on"}
          </Button>
        </div>
      </Form>
    </Modal>
  );
}
