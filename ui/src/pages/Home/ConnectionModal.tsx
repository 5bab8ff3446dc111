import { useEffect, useRef, useState } from "react";
import { Alert, App, Button, Form, Input, message as kitMessage, Spin, Tabs } from "antd";
import { FileProtectOutlined, FolderOpenOutlined, InfoCircleOutlined } from "@ant-design/icons";
import toast from "react-hot-toast";
import { Modal } from "../../components/Modal";
import { openDialog } from "../../platform";
import { addSocketListener, getSocket, removeSocketListener, SshEventNames } from "../../socket/socketService";
import { DB_NAME, DB_SCHEMA, DB_VERSION, type SavedConnection } from "../../store/schema";
import { useIndexedDB } from "../../store/useIndexedDB";
import {
  buildDialogRecord,
  CONNECTIONS_STORE,
  DUPLICATE_LOAD_TEXT,
  DUPLICATE_TEXT,
  failureText,
  hasDuplicate,
  keyFileName,
  replyDetailsText,
  replyErrorText,
  shownText,
  type ConnectionType,
  type DialogRecord,
  type FormValues,
  type KeyFile,
} from "./servers";

export interface ConnectionModalProps {
  isOpen: boolean;
  onClose: () => void;
  onSubmit: (record: DialogRecord) => unknown;
  editConnection?: SavedConnection | null;
  onOpenSSHSetup?: () => void;
}

interface TestResult {
  status: "success" | "error";
  message: string;
  output?: string;
  details?: string;
}

/** How long a successful test stays on screen before the dialog closes. */
export const CLOSE_AFTER_SUCCESS_MS = 1500;

function valuesOf(edit: SavedConnection | null | undefined): FormValues {
  if (!edit) return { serverName: "", ipAddress: "", username: "" };
  return { serverName: shownText(edit.serverName), ipAddress: shownText(edit.ipAddress), username: shownText(edit.username) };
}

/** The add/edit dialog: tests the connection through the core, then hands the record to the page. */
export function ConnectionModal({ isOpen, onClose, onSubmit, editConnection = null, onOpenSSHSetup }: ConnectionModalProps) {
  const { message = kitMessage } = App.useApp();
  const { getAll } = useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA);
  const [tab, setTab] = useState<ConnectionType>("ssh");
  const [keyFile, setKeyFile] = useState<KeyFile | null>(null);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<TestResult | null>(null);
  const [initial, setInitial] = useState<FormValues>(valuesOf(null));
  const [formKey, setFormKey] = useState(0);

  // The reply listeners live as long as the dialog and read the latest state through these.
  const latest = useRef({ tab, keyFile, editConnection, onSubmit, onClose, values: initial });
  latest.current.tab = tab;
  latest.current.keyFile = keyFile;
  latest.current.editConnection = editConnection;
  latest.current.onSubmit = onSubmit;
  latest.current.onClose = onClose;

  // Whether a test of this dialog's is waiting for its reply. The replies are the window's
  // connect events: one the dialog did not ask for (another page's connect) is not its own
  // and must not save the form as a server. Closing the dialog leaves a started test waiting.
  const awaitingReply = useRef(false);

  useEffect(() => {
    let closeTimer: ReturnType<typeof setTimeout> | null = null;
    const onConnected = (payload: { message?: unknown; output?: unknown }) => {
      if (!awaitingReply.current) return;
      awaitingReply.current = false;
      const l = latest.current;
      setResult({
        status: "success",
        message: payload?.message ? String(payload.message) : "",
        output: payload?.output ? String(payload.output) : undefined,
      });
      const edit = l.editConnection;
      const record = buildDialogRecord(l.values, l.tab, l.keyFile, edit ? edit.id : undefined);
      void Promise.resolve()
        .then(() => l.onSubmit(record))
        .catch((e) => console.error("[ConnectionModal] Saving failed:", e));
      toast.success(edit ? "Connection updated successfully" : "SSH connection successful");
      if (closeTimer) clearTimeout(closeTimer);
      closeTimer = setTimeout(() => {
        closeTimer = null;
        latest.current.values = valuesOf(null);
        setResult(null);
        setKeyFile(null);
        latest.current.onClose();
      }, CLOSE_AFTER_SUCCESS_MS);
      setTesting(false);
    };
    const onError = (payload: { error?: unknown; details?: unknown }) => {
      if (!awaitingReply.current) return;
      awaitingReply.current = false;
      const text = replyErrorText(payload?.error);
      setResult({ status: "error", message: text, details: replyDetailsText(payload?.details) });
      toast.error(text);
      setTesting(false);
    };
    addSocketListener(SshEventNames.SSH_CONNECTED, onConnected);
    addSocketListener(SshEventNames.SSH_ERROR, onError);
    return () => {
      removeSocketListener(SshEventNames.SSH_CONNECTED, onConnected);
      removeSocketListener(SshEventNames.SSH_ERROR, onError);
      if (closeTimer) clearTimeout(closeTimer);
    };
  }, []);

  // Every open or close clears the result; an open fills the form.
  useEffect(() => {
    setResult(null);
    setTesting(false);
    if (!isOpen) return;
    const edit = latest.current.editConnection;
    const pem = edit?.connectionType === "pem";
    setTab(pem ? "pem" : "ssh");
    setKeyFile(
      pem ? { name: shownText(edit?.pemKeyName) || "Selected Key", path: shownText(edit?.pemKeyPath) } : null,
    );
    const values = valuesOf(edit);
    latest.current.values = values;
    setInitial(values);
    setFormKey((k) => k + 1);
  }, [isOpen]);

  const runTest = async (values: FormValues) => {
    latest.current.values = values;
    if (tab === "pem" && !keyFile) {
      toast.error("Please select a .pem key file");
      return;
    }
    setTesting(true);
    setResult(null);
    try {
      const all: unknown = await getAll<SavedConnection>(CONNECTIONS_STORE);
      if (!Array.isArray(all)) throw new Error(DUPLICATE_LOAD_TEXT);
      const username = values.username ?? "";
      const ip = values.ipAddress ?? "";
      if (hasDuplicate(all, username, ip, editConnection ? editConnection.id : undefined)) {
        setTesting(false);
        toast.error(DUPLICATE_TEXT);
        return;
      }
      awaitingReply.current = true;
      getSocket().emit("establish-ssh-connection", {
        username,
        ip,
        connectionType: tab,
        pemKeyPath: tab === "pem" ? keyFile!.path : null,
      });
    } catch (e) {
      console.error("Database error during duplicate check:", e);
      toast.error("Failed to access local database for duplicate check");
      setTesting(false);
    }
  };

  const browseKey = async () => {
    try {
      const path = await openDialog({ multiple: false, filters: [{ name: "PEM Key", extensions: ["pem", "key"] }] });
      if (!path) return;
      const name = keyFileName(path);
      setKeyFile({ name, path });
      message.success(`${name} selected successfully`);
    } catch (e) {
      toast.error(`Failed to select file: ${failureText(e)}`);
    }
  };

  const switchTab = (key: string) => {
    const next = key === "pem" ? "pem" : "ssh";
    setTab(next);
    if (next === "ssh") setKeyFile(null);
    setResult(null);
  };

  // A result appears at the foot of the form, which may be scrolled: bring it
  // and the buttons below it into the dialog's view.
  const buttonsRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const body = result ? buttonsRef.current?.closest(".ant-modal-body") : null;
    if (body) body.scrollTop = body.scrollHeight;
  }, [result]);

  const pem = tab === "pem";
  return (
    <Modal isOpen={isOpen} onClose={onClose} title={editConnection ? "Edit Connection" : "Connect to Server"}>
      {!editConnection && (
        <Alert
          type="info"
          showIcon
          icon={<InfoCircleOutlined />}
          className="tw-mb-4"
          message="Need help with SSH setup?"
          description="Configure SSH keys, check installation, and get step-by-step guidance."
          action={
            onOpenSSHSetup && (
              <Button
                size="small"
                onClick={() => {
                  onClose();
                  onOpenSSHSetup();
                }}
              >
                Open SSH Setup
              </Button>
            )
          }
        />
      )}
      <Tabs
        activeKey={tab}
        onChange={switchTab}
        items={[
          { key: "ssh", label: "SSH-based Connection" },
          { key: "pem", label: ".pem Key-based Connection" },
        ]}
      />
      <Form
        key={formKey}
        layout="vertical"
        initialValues={initial}
        disabled={testing}
        onValuesChange={(_, all: FormValues) => (latest.current.values = all)}
        onFinish={runTest}
      >
        <Form.Item label="Server Name (optional)" name="serverName">
          <Input placeholder="My Development Server" />
        </Form.Item>
        <Form.Item label="IP Address" name="ipAddress" rules={[{ required: true, message: "Please enter the IP address" }]}>
          <Input placeholder="192.168.1.1" />
        </Form.Item>
        <Form.Item label="Username" name="username" rules={[{ required: true, message: "Please enter the username" }]}>
          <Input placeholder="username" autoCapitalize="none" autoCorrect="off" autoComplete="username" spellCheck={false} />
        </Form.Item>
        {pem && (
          <Form.Item label="Browse Key" required>
            <div className="tw-flex tw-flex-col tw-gap-2">
              <Button icon={<FolderOpenOutlined />} onClick={browseKey}>
                Select .pem Key File
              </Button>
              <Input
                placeholder="Or enter .pem file path manually"
                value={keyFile?.path ?? ""}
                onChange={(e) => {
                  const text = e.target.value;
                  setKeyFile(text ? { name: keyFileName(text), path: text } : null);
                }}
              />
              {keyFile && (
                <div className="tw-rounded-lg tw-border tw-border-green-500/40 tw-bg-green-500/10 tw-p-2 tw-text-sm" data-testid="key-file">
                  <FileProtectOutlined className="tw-mr-2 tw-text-green-400" />
                  <span className="tw-font-medium tw-text-green-300">{keyFile.name}</span>
                  <div className="tw-break-all tw-text-xs tw-text-white/60">{keyFile.path}</div>
                </div>
              )}
            </div>
          </Form.Item>
        )}
        {testing && (
          <div className="tw-mb-4 tw-flex tw-items-center tw-gap-2 tw-text-white/70">
            <Spin size="small" />
            <span>{pem ? "Testing connection with .pem key..." : "Connecting to server..."}</span>
          </div>
        )}
        {result && <ResultBanner result={result} pem={pem} />}
        <div ref={buttonsRef} className="tw-flex tw-justify-end tw-gap-2">
          <Button onClick={onClose} disabled={testing}>
            Cancel
          </Button>
          <Button type="primary" htmlType="submit" loading={testing}>
            {editConnection ? "Update Connection" : `Connect ${pem ? "with .pem" : "SSH"}`}
          </Button>
        </div>
      </Form>
    </Modal>
  );
}

function ResultBanner({ result, pem }: { result: TestResult; pem: boolean }) {
  const failed = result.status === "error";
  return (
    <Alert
      className="tw-mb-4"
      type={failed ? "error" : "success"}
      showIcon
      data-testid="connection-result"
      message={failed ? "Connection Failed" : "Connection Successful"}
      description={
        <div>
          <div data-testid="connection-result-message">{result.message}</div>
          {result.output && (
            <pre className="tw-mt-2 tw-whitespace-pre-wrap tw-rounded tw-bg-black/80 tw-p-2 tw-text-xs tw-text-white">{result.output}</pre>
          )}
          {result.details && <div className="tw-mt-1 tw-text-xs tw-text-gray-400">{result.details}</div>}
          {failed && (
            <div className="tw-mt-2">
              <strong>Troubleshooting Steps:</strong>
              <ul className="tw-mb-0 tw-mt-1 tw-list-disc tw-pl-5">
                <li>Check if the server is running and accessible</li>
                <li>{"Verify your" + " " + (pem ? ".pem key file" : "SSH key") + " is set up correctly"}</li>
                <li>Ensure the username has SSH access permissions</li>
                <li>Check your network connection and firewall settings</li>
                {pem && <li>Verify the .pem file has correct permissions (400 or 600)</li>}
              </ul>
            </div>
          )}
        </div>
      }
    />
  );
}
