// The cards of the application form. Each renders only the fields that apply
// (the form drops the values of fields that are not shown).
import { Button, Card, Form, Input, Select, Space, Switch, Tooltip, Typography } from "antd";
import { CheckCircleFilled, CloudDownloadOutlined, MinusCircleOutlined, PlusOutlined, SnippetsOutlined } from "@ant-design/icons";
import { DOMAIN_PATTERN, GIT_URL_MESSAGE, gitUrlPattern, type GitUrlMode } from "./formRules";
import { releaseLabel, type NodeRelease } from "./nodeReleases";
import type { AppType } from "./steps";

const NOTE = "tw-mt-1 tw-text-xs tw-text-[#ff4d4f]";

export function BasicInfoCard({ folder, gitMode, setGitMode }: { folder: string; gitMode: GitUrlMode; setGitMode: (m: GitUrlMode) => void }) {
  return (
    <Card className="glass-card" title="Basic Information" size="small">
      <Form.Item
        name="name"
        label="Application Name"
        rules={[{ required: true, message: "Please input the application name!" }]}
        extra={folder ? <span>Folder name: <Typography.Text code>{folder}</Typography.Text></span> : undefined}
      >
        <Input placeholder="e.g., My Node.js App" autoFocus />
      </Form.Item>
      <Form.Item name="environment" label="Environment" rules={[{ required: true, message: "Please select an environment!" }]}>
        <Select
          options={[
            { value: "development", label: "Development" },
            { value: "staging", label: "Staging" },
            { value: "production", label: "Production" },
          ]}
        />
      </Form.Item>
      <Form.Item
        name="gitUrl"
        label={
          <Space>
            GitHub Repository
            <Select
              size="small"
              value={gitMode}
              onChange={setGitMode}
              aria-label="Repository address kind"
              options={[{ value: "https", label: "HTTPS" }, { value: "ssh", label: "SSH" }]}
            />
          </Space>
        }
        rules={[
          { required: true, message: "Please input the repository URL!" },
          { pattern: gitUrlPattern(gitMode), message: GIT_URL_MESSAGE[gitMode] },
        ]}
        extra={
          <div className={NOTE}>
            Note : Make sure github repo is accessible from the server. Either add remote server SSh key in github or make repo accessible.
          </div>
        }
      >
        <Input placeholder={gitMode === "https" ? "https://github.com/username/repository" : "git@github.com:username/repository.git"} />
      </Form.Item>
    </Card>
  );
}

function ReleaseOption({ release }: { release: NodeRelease }) {
  return (
    <Tooltip title={release.isInstalled ? "Already installed on server" : "Will be installed during deployment"} placement="left">
      <span className="tw-flex tw-w-full tw-items-center tw-justify-between">
        <span>{releaseLabel(release)}</span>
        {release.isInstalled ? (
          <span className="tw-flex tw-items-center tw-gap-1 tw-text-[#52c41a]">
            {release.current && <span className="tw-text-xs">Default</span>}
            <CheckCircleFilled />
          </span>
        ) : (
          <CloudDownloadOutlined style={{ color: "#1677ff" }} />
        )}
      </span>
    </Tooltip>
  );
}

export function NodeVersionCard({ releases, loading }: { releases: NodeRelease[]; loading: boolean }) {
  const byVersion = new Map(releases.map((r) => [r.version, r]));
  return (
    <Card className="glass-card" title="Node.js Version" size="small">
      <Form.Item
        name="nodeVersion"
        label="Node.js Version"
        extra="Select the Node.js version to use for this application"
        tooltip="The application will use this Node.js version through NVM (Node Version Manager)"
      >
        <Select
          showSearch
          allowClear
          loading={loading}
          disabled={loading}
          placeholder="Select Node.js version"
          options={releases.map((r) => ({ value: r.version, label: releaseLabel(r) }))}
          filterOption={(input, option) => String(option?.label ?? "").toLowerCase().includes(input.toLowerCase())}
          optionRender={(option) => {
            const release = byVersion.get(String(option.value));
            return release ? <ReleaseOption release={release} /> : option.label;
          }}
        />
      </Form.Item>
    </Card>
  );
}

export function BuildConfigCard({ appType }: { appType: AppType }) {
  const built = appType === "react" || appType === "nextjs";
  return (
    <Card className="glass-card" title="Build Configuration" size="small">
      <Form.Item name="appType" label="Application Type" rules={[{ required: true }]}>
        <Select
          options={[
            { value: "nodejs", label: "Node.js" },
            { value: "react", label: "React" },
            { value: "nextjs", label: "Next.js" },
            { value: "buildFolder", label: "Build Folder" },
          ]}
        />
      </Form.Item>
      {appType !== "buildFolder" && (
        <Form.Item name="installCommand" label="Install Command" initialValue="npm install" rules={[{ required: true, message: "Please input the install command!" }]}>
          <Input placeholder="npm install" />
        </Form.Item>
      )}
      {built && (
        <Form.Item name="buildCommand" label="Build Command" initialValue="npm run build" rules={[{ required: true, message: "Please input the build command!" }]}>
          <Input placeholder="npm run build" />
        </Form.Item>
      )}
      <Form.Item
        name="startCommand"
        label="Start Command"
        rules={[{ required: true, message: "Please input the start command!" }]}
        extra={appType === "buildFolder" || appType === "react" ? <div className={NOTE}>Recommended: serve -s build -l {"<port>"}</div> : undefined}
      >
        <Input placeholder="npm start" />
      </Form.Item>
      {appType === "nodejs" && (
        <Form.Item name="redis" label="Local Redis Server Needed" valuePropName="checked" initialValue={false}>
          <Switch />
        </Form.Item>
      )}
    </Card>
  );
}

export function EnvVarsCard({ onBulkPaste }: { onBulkPaste: () => void }) {
  return (
    <Card className="glass-card" title="Environment Variables" size="small">
      <Form.List name="envVars">
        {(fields, { add, remove }) => (
          <>
            {fields.map(({ key, name }) => (
              <Space key={key} align="baseline" className="tw-flex">
                <Form.Item name={[name, "key"]} rules={[{ required: true, message: "Missing environment variable key" }]}>
                  <Input placeholder="KEY" />
                </Form.Item>
                <Form.Item name={[name, "value"]} rules={[{ required: true, message: "Missing environment variable value" }]}>
                  <Input placeholder="value" />
                </Form.Item>
                <MinusCircleOutlined aria-label="Remove variable" onClick={() => remove(name)} />
              </Space>
            ))}
            <Space>
              <Button type="dashed" icon={<PlusOutlined />} onClick={() => add({ key: "", value: "" })}>
                Add Environment Variable
              </Button>
              <Button type="dashed" icon={<SnippetsOutlined />} onClick={onBulkPaste}>
                Bulk Paste Environment Variables
              </Button>
            </Space>
          </>
        )}
      </Form.List>
      <div className={NOTE}>
        Note: Environment variables must not contain any value with double quotes ("): a value written in double quotes is converted to single quotes.
      </div>
    </Card>
  );
}

export function DomainsCard({ useSSL, hasDomains }: { useSSL: boolean; hasDomains: boolean }) {
  return (
    <Card className="glass-card" title="Domains" size="small">
      <Form.Item name="useSSL" label="Setup SSL certificates for domains (using Certbot)" valuePropName="checked" initialValue={false}>
        <Switch />
      </Form.Item>
      {useSSL && (
        <div className={NOTE}>
          For each domain the certificate is also issued for its &quot;www.&quot; form; all these names must already point to this server.
        </div>
      )}
      {/* The Nginx block proxies to this port: asked whenever domains are listed, not only with SSL. */}
      {(useSSL || hasDomains) && (
        <Form.Item name="port" label="Port" rules={[{ required: true, message: "Please input the port!" }]}>
          <Input placeholder="3000" />
        </Form.Item>
      )}
      <Form.List name="domains">
        {(fields, { add, remove }) => (
          <>
            {fields.map(({ key, name }) => (
              <Space key={key} align="baseline" className="tw-flex">
                <Form.Item
                  name={[name, "domain"]}
                  rules={[
                    { required: true, message: "Missing domain" },
                    { pattern: DOMAIN_PATTERN, message: "Please enter a valid domain!" },
                  ]}
                >
                  <Input placeholder="example.com" />
                </Form.Item>
                <MinusCircleOutlined aria-label="Remove domain" onClick={() => remove(name)} />
              </Space>
            ))}
            <Button type="dashed" icon={<PlusOutlined />} onClick={() => add({ domain: "" })}>
              Add Domain
            </Button>
          </>
        )}
      </Form.List>
    </Card>
  );
}
