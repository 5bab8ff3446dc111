import { useCallback, useEffect, useState } from "react";
import { Button, Modal as KitModal, Steps } from "antd";
import { CheckCircleOutlined, CloudServerOutlined, KeyOutlined, SettingOutlined } from "@ant-design/icons";
import toast from "react-hot-toast";
import { commands, errorText } from "../../platform";
import { installGuideFor, type InstallGuide } from "./installGuides";
import { InstallationStep, KeysStep, ServerSetupStep, type WizardView } from "./WizardSteps";
import { hasKeys, type SshKeyInfo, type SshKeyList, type SshStatus } from "./sshTypes";
import "./sshSetupWizard.css";

export interface SshSetupWizardProps {
  isOpen: boolean;
  onClose: () => void;
  onComplete?: (done: boolean) => void;
}

/** Writes a text to the clipboard and says how it went. */
export async function copyToClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toast.success("Copied to clipboard!");
  } catch (e) {
    console.error("Error copying to clipboard:", e);
    toast.error("Failed to copy to clipboard");
  }
}

/**
 * Three steps before the first connection: the SSH client, a key pair, and the
 * public key on the server. Its state outlives closing: the page keeps it mounted.
 */
export function SshSetupWizard({ isOpen, onClose, onComplete }: SshSetupWizardProps) {
  const [step, setStep] = useState(0);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<SshStatus | null>(null);
  const [keyList, setKeyList] = useState<SshKeyList | null>(null);
  const [guide, setGuide] = useState<InstallGuide | null>(null);
  const [keyType, setKeyType] = useState("ed25519");
  const [email, setEmail] = useState("");
  const [selectedKey, setSelectedKey] = useState<SshKeyInfo | null>(null);
  const [detailsOpen, setDetailsOpen] = useState(false);

  const checkKeys = useCallback(async () => {
    try {
      const list = (await commands.check_ssh_keys()) as SshKeyList;
      setKeyList(list);
      setStep(hasKeys(list) ? 2 : 1);
    } catch (e) {
      console.error("Error checking SSH keys:", e);
      toast.error("Failed to check SSH keys");
    }
  }, []);

  const checkInstallation = useCallback(async () => {
    setBusy(true);
    try {
      const answer = (await commands.check_ssh_installation()) as SshStatus;
      setStatus(answer);
      if (answer?.installed) await checkKeys();
    } catch (e) {
      console.error("Error checking SSH:", e);
      const text = errorText(e, "Unknown error occurred");
      toast.error(`Failed to check SSH installation: ${text}`);
      setStatus({ installed: false, platform: "unknown", error: text });
    } finally {
      setBusy(false);
    }
  }, [checkKeys]);

  useEffect(() => {
    if (!isOpen) return;
    void checkInstallation();
    setGuide(installGuideFor(typeof navigator !== "undefined" ? navigator.platform : ""));
  }, [isOpen, checkInstallation]);

  const generate = async () => {
    setBusy(true);
    try {
      const args: { keyType: string; email?: string } = { keyType };
      if (email) args.email = email;
      const answer = (await commands.generate_ssh_key(args)) as { success?: boolean; error?: string };
      if (answer?.success) {
        toast.success("SSH key generated successfully!");
        await checkKeys();
        setStep(2);
      } else {
        toast.error(answer?.error || "Failed to generate SSH key");
      }
    } catch (e) {
      console.error("Error generating SSH key:", e);
      toast.error("Failed to generate SSH key");
    } finally {
      setBusy(false);
    }
  };

  const openLink = (url: string) => {
    commands.open_external_link({ url }).catch((e) => console.error("Error opening link:", e));
  };

  const installed = !!status?.installed;
  const withKeys = hasKeys(keyList);
  const view: WizardView = {
    busy,
    status,
    keyList,
    guide,
    keyType,
    email,
    setKeyType,
    setEmail,
    checkInstallation: () => void checkInstallation(),
    checkKeys: () => void checkKeys(),
    generate: () => void generate(),
    copy: (text) => void copyToClipboard(text),
    openLink,
    showDetails: (key) => {
      setSelectedKey(key);
      setDetailsOpen(true);
    },
    setStep,
    complete: () => {
      onComplete?.(true);
      onClose();
    },
  };

  return (
    <>
      <KitModal
        open={isOpen}
        onCancel={onClose}
        footer={null}
        width={800}
        className="ssh-setup-wizard"
        title={
          <span className="tw-flex tw-items-center tw-gap-2">
            <SettingOutlined />
            SSH Setup Wizard
          </span>
        }
      >
        <Steps
          current={step}
          items={[
            {
              title: "SSH Installation",
              status: installed ? "finish" : step === 0 ? "process" : "wait",
              icon: installed ? <CheckCircleOutlined /> : <SettingOutlined />,
            },
            {
              title: "SSH Keys",
              status: withKeys ? "finish" : step === 1 ? "process" : "wait",
              icon: withKeys ? <CheckCircleOutlined /> : <KeyOutlined />,
            },
            { title: "Server Setup", status: step === 2 ? "process" : "wait", icon: <CloudServerOutlined /> },
          ]}
        />
        <div className="ssh-setup-body" style={{ minHeight: 400 }} data-step={step}>
          {step === 0 && <InstallationStep view={view} />}
          {step === 1 && <KeysStep view={view} />}
          {step === 2 && <ServerSetupStep view={view} />}
        </div>
      </KitModal>
      <KitModal
        open={detailsOpen}
        title="SSH Key Details"
        onCancel={() => setDetailsOpen(false)}
        className="ssh-setup-wizard"
        footer={[
          <Button key="copy" onClick={() => selectedKey && void copyToClipboard(selectedKey.publicKeyContent ?? "")}>
            Copy Public Key
          </Button>,
          <Button key="close" type="primary" onClick={() => setDetailsOpen(false)}>
            Close
          </Button>,
        ]}
      >
        {selectedKey && (
          <div>
            <div className="tw-grid tw-grid-cols-2 tw-gap-3">
              <div>
                <strong>Type:</strong> {selectedKey.type}
              </div>
              <div>
                <strong>Size:</strong> {selectedKey.size}
              </div>
              <div>
                <strong>Private Key Path:</strong>
                <div className="tw-break-all tw-font-mono tw-text-xs">{selectedKey.privateKeyPath}</div>
              </div>
              <div>
                <strong>Public Key Path:</strong>
                <div className="tw-break-all tw-font-mono tw-text-xs">{selectedKey.publicKeyPath}</div>
              </div>
            </div>
            <div className="tw-mt-3">
              <strong>Public Key Content:</strong>
              <textarea readOnly rows={4} className="ssh-key-text tw-mt-1 tw-w-full" value={selectedKey.publicKeyContent ?? ""} />
            </div>
          </div>
        )}
      </KitModal>
    </>
  );
}
