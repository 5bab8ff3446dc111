import { Alert, Button, Collapse, Input, List, Radio, Spin, Tag } from "antd";
import {
  CheckCircleFilled,
  CloseCircleFilled,
  CopyOutlined,
  EyeOutlined,
  KeyOutlined,
  ReloadOutlined,
} from "@ant-design/icons";
import type { InstallGuide } from "./installGuides";
import { createdDate, hasKeys, type SshKeyInfo, type SshKeyList, type SshStatus } from "./sshTypes";

/** What the step bodies read and call; owned by the wizard. */
export interface WizardView {
  busy: boolean;
  status: SshStatus | null;
  keyList: SshKeyList | null;
  guide: InstallGuide | null;
  keyType: string;
  email: string;
  setKeyType: (t: string) => void;
  setEmail: (e: string) => void;
  checkInstallation: () => void;
  checkKeys: () => void;
  generate: () => void;
  copy: (text: string) => void;
  openLink: (url: string) => void;
  showDetails: (key: SshKeyInfo) => void;
  setStep: (step: number) => void;
  complete: () => void;
}

function StepHeading({ title, line }: { title: string; line: string }) {
  return (
    <div className="tw-mb-4">
      <h3 className="tw-m-0 tw-text-lg tw-font-semibold tw-text-white">{title}</h3>
      <p className="tw-m-0 tw-mt-1 ssh-setup-secondary">{line}</p>
    </div>
  );
}

function Buttons({ children }: { children: React.ReactNode }) {
  return <div className="tw-mt-6 tw-flex tw-justify-between tw-gap-2">{children}</div>;
}

function Guide({ guide, openLink }: { guide: InstallGuide; openLink: (url: string) => void }) {
  return (
    <div className="tw-mt-4" data-testid="install-guide">
      <h4 className="tw-text-white">Installation Guide for {guide.platform}</h4>
      <Collapse
        items={guide.methods.map((m) => ({
          key: m.name,
          label: m.name,
          extra: m.downloadUrl && (
            <span className="tw-flex tw-items-center tw-gap-2">
              <Tag color="blue">Download Available</Tag>
              <Button
                size="small"
                onClick={(e) => {
                  e.stopPropagation();
                  openLink(m.downloadUrl!);
                }}
              >
                Download
              </Button>
            </span>
          ),
          children: (
            <div>
              <p>{m.description}</p>
              <ol className="tw-m-0 tw-list-none tw-p-0">
                {m.steps.map((s, i) => (
                  <li key={i} className="tw-mb-2 tw-flex tw-items-center tw-gap-2">
                    <span className="ssh-step-badge">{i + 1}</span>
                    <span>{s}</span>
                  </li>
                ))}
              </ol>
            </div>
          ),
        }))}
      />
    </div>
  );
}

export function InstallationStep({ view }: { view: WizardView }) {
  const { busy, status } = view;
  return (
    <div>
      <StepHeading
        title="SSH Installation Check"
        line="Tessaron requires SSH to connect to your servers. Let's verify your setup."
      />
      {busy ? (
        <div className="tw-flex tw-flex-col tw-items-center tw-gap-3 tw-py-10">
          <Spin size="large" />
          <span>Checking SSH installation...</span>
        </div>
      ) : (
        status && (
          <div className="ssh-setup-card">
            {status.installed ? (
              <div>
                <div className="tw-mb-3 tw-flex tw-items-center tw-gap-2 tw-text-[#35b729]">
                  <CheckCircleFilled />
                  <strong>SSH is installed! ✓</strong>
                </div>
                <div>
                  Installation Path: <code>{status.path}</code>
                </div>
                <div>
                  Version: <code>{status.version}</code>
                </div>
                <div>
                  Platform: <code>{status.platform}</code>
                </div>
              </div>
            ) : (
              <div>
                <div className="tw-mb-3 tw-flex tw-items-center tw-gap-2 tw-text-red-500">
                  <CloseCircleFilled />
                  <strong>SSH not found</strong>
                </div>
                <Alert
                  type="warning"
                  showIcon
                  message="SSH is required for Tessaron"
                  description="Please install SSH using one of the methods below, then click 'Check Again'."
                />
                {view.guide && <Guide guide={view.guide} openLink={view.openLink} />}
              </div>
            )}
          </div>
        )
      )}
      <Buttons>
        <Button icon={<ReloadOutlined />} loading={busy} onClick={view.checkInstallation}>
          Check Again
        </Button>
        {status?.installed && (
          <Button type="primary" onClick={view.checkKeys}>
            Next: Check SSH Keys
          </Button>
        )}
      </Buttons>
    </div>
  );
}

function KeyTitle({ k }: { k: SshKeyInfo }) {
  return (
    <span className="tw-flex tw-items-center tw-gap-2">
      <KeyOutlined />
      <strong>{k.type} Key</strong>
      <Tag>{k.size}</Tag>
    </span>
  );
}

export function KeysStep({ view }: { view: WizardView }) {
  const { keyList, busy } = view;
  const keys = keyList?.keys ?? [];
  return (
    <div>
      <StepHeading title="SSH Key Setup" line="Generate or manage your SSH keys for secure server connections." />
      {hasKeys(keyList) ? (
        <div>
          <div className="tw-mb-3 tw-flex tw-items-center tw-gap-2 tw-text-[#35b729]">
            <CheckCircleFilled />
            <strong>Existing SSH Keys Found</strong>
          </div>
          <List
            dataSource={keys}
            renderItem={(k) => (
              <List.Item
                className="ssh-setup-item"
                actions={[
                  <Button key="copy" size="small" icon={<CopyOutlined />} onClick={() => view.copy(k.publicKeyContent ?? "")}>
                    Copy Public Key
                  </Button>,
                  <Button key="details" size="small" icon={<EyeOutlined />} onClick={() => view.showDetails(k)}>
                    View Details
                  </Button>,
                ]}
              >
                <div>
                  <KeyTitle k={k} />
                  <div className="ssh-setup-secondary tw-text-xs">Created: {createdDate(k.created)}</div>
                </div>
              </List.Item>
            )}
          />
        </div>
      ) : (
        keyList && (
          <div data-testid="generate-form">
            <h4 className="tw-flex tw-items-center tw-gap-2 tw-text-white">
              <KeyOutlined /> Generate New SSH Key
            </h4>
            <Alert
              type="info"
              showIcon
              className="tw-mb-4"
              message="No SSH keys found"
              description="Generate a new SSH key pair to connect to your servers securely."
            />
            <div className="tw-mb-3">
              <div className="tw-mb-1">Key Type:</div>
              <Radio.Group value={view.keyType} onChange={(e) => view.setKeyType(e.target.value)}>
                <Radio value="ed25519">
                  Ed25519 (Recommended) <small className="ssh-setup-secondary">Modern, fast, and secure</small>
                </Radio>
                <Radio value="rsa">
                  RSA 4096 <small className="ssh-setup-secondary">Traditional, widely supported</small>
                </Radio>
              </Radio.Group>
            </div>
            <div className="tw-mb-4">
              <div className="tw-mb-1">Email (Optional):</div>
              <Input placeholder="your.email@example.com" value={view.email} onChange={(e) => view.setEmail(e.target.value)} />
              <small className="ssh-setup-secondary">Used as a comment in the key file for identification</small>
            </div>
            <Button type="primary" size="large" block icon={<KeyOutlined />} loading={busy} onClick={view.generate}>
              Generate SSH Key
            </Button>
          </div>
        )
      )}
      <Buttons>
        <Button onClick={() => view.setStep(0)}>Previous</Button>
        {hasKeys(keyList) && (
          <Button type="primary" onClick={() => view.setStep(2)}>
            Next: Add to Server
          </Button>
        )}
      </Buttons>
    </div>
  );
}

export function ServerSetupStep({ view }: { view: WizardView }) {
  const keys = view.keyList?.keys ?? [];
  return (
    <div>
      <StepHeading
        title="Add Public Key to Server"
        line="Copy your public key and add it to your server's authorized_keys file."
      />
      {hasKeys(view.keyList) && (
        <div className="ssh-setup-card">
          <div className="tw-mb-3 tw-flex tw-items-center tw-justify-between">
            <strong>Your Public Keys</strong>
            <Button size="small" icon={<ReloadOutlined />} onClick={view.checkKeys}>
              Refresh
            </Button>
          </div>
          {keys.map((k) => (
            <div key={k.privateKeyPath || k.type} className="ssh-setup-item tw-mb-2" data-testid="public-key">
              <div className="tw-mb-2 tw-flex tw-items-center tw-justify-between">
                <KeyTitle k={k} />
                <Button size="small" icon={<CopyOutlined />} onClick={() => view.copy(k.publicKeyContent ?? "")}>
                  Copy Key
                </Button>
              </div>
              <div className="tw-mb-1 tw-text-xs">Public Key:</div>
              <textarea readOnly rows={3} className="ssh-key-text tw-w-full" value={k.publicKeyContent ?? ""} />
            </div>
          ))}
          <Alert
            type="info"
            showIcon
            className="tw-my-3"
            message="How to add your public key to the server"
            description={
              <div>
                <p className="tw-m-0">Choose one of these methods:</p>
                <ul className="tw-mb-0 tw-list-disc tw-pl-5">
                  <li>
                    <strong>Method 1 (Recommended):</strong> Use <code>ssh-copy-id username@server-ip</code>
                  </li>
                  <li>
                    <strong>Method 2:</strong> Manually append the key to <code>~/.ssh/authorized_keys</code> on your
                    server
                  </li>
                  <li>
                    <strong>Method 3:</strong> Add the key through your cloud provider&apos;s dashboard (AWS,
                    DigitalOcean, etc.)
                  </li>
                </ul>
              </div>
            }
          />
          <Collapse
            items={[
              {
                key: "details",
                label: "Detailed Setup Instructions",
                children: (
                  <div>
                    <h4>Using ssh-copy-id (Easiest)</h4>
                    <code>ssh-copy-id username@your-server-ip</code>
                    <p>This command will automatically copy your public key to the server.</p>
                    <h4>Manual Method</h4>
                    <ol className="tw-list-none tw-p-0">
                      <li>1. Copy the public key above</li>
                      <li>2. Connect to your server: <code>ssh username@your-server-ip</code></li>
                      <li>3. Create .ssh directory: <code>mkdir -p ~/.ssh</code></li>
                      <li>4. Add key to authorized_keys: <code>{'echo "YOUR_PUBLIC_KEY" >> ~/.ssh/authorized_keys'}</code></li>
                      <li>5. Set proper permissions: <code>chmod 600 ~/.ssh/authorized_keys</code></li>
                      <li>6. Set directory permissions: <code>chmod 700 ~/.ssh</code></li>
                    </ol>
                    <h4>Cloud Provider Dashboards</h4>
                    <p>
                      Most cloud providers (AWS, DigitalOcean, Linode, etc.) allow you to add SSH keys through their web
                      dashboards. Look for &quot;SSH Keys&quot; or &quot;Security&quot; sections.
                    </p>
                  </div>
                ),
              },
            ]}
          />
        </div>
      )}
      <Buttons>
        <Button onClick={() => view.setStep(1)}>Previous</Button>
        <Button type="primary" onClick={view.complete}>
          Complete Setup
        </Button>
      </Buttons>
    </div>
  );
}
