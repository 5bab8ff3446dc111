// "Destination Configuration" and "Advanced Options" of the job form.
import { Alert, Col, Form, Input, InputNumber, Row, Select, Switch, Tooltip } from "antd";
import type { ReactNode } from "react";
import { validateRegion } from "./schedule";

const STORAGE_CLASSES = [
  ["STANDARD", "Standard"],
  ["STANDARD_IA", "Standard-IA"],
  ["ONEZONE_IA", "One Zone-IA"],
  ["GLACIER", "Glacier"],
  ["DEEP_ARCHIVE", "Deep Archive"],
].map(([value, label]) => ({ value, label }));

const required = (message: string) => [{ required: true, message }];

/** Two fields side by side. */
function Pair({ children }: { children: [ReactNode, ReactNode] }) {
  return (
    <Row gutter={16}>
      <Col span={12}>{children[0]}</Col>
      <Col span={12}>{children[1]}</Col>
    </Row>
  );
}

function S3Fields() {
  return (
    <>
      <Pair>
        <Form.Item name="provider" label="Provider" rules={required("Please select a provider")} initialValue="AWS">
          <Select placeholder="Select provider" options={[{ value: "AWS", label: "AWS S3" }]} />
        </Form.Item>
        <Form.Item
          name="region"
          label={<Tooltip title="Required for AWS S3, optional for other providers">Region</Tooltip>}
          dependencies={["provider"]}
          rules={[
            ({ getFieldValue }) => ({
              validator: (_, value: string) => {
                const problem = validateRegion(getFieldValue("provider"), value);
                return problem ? Promise.reject(new Error(problem)) : Promise.resolve();
              },
            }),
          ]}
        >
          <Input placeholder="e.g., us-east-1 (required for AWS)" />
        </Form.Item>
      </Pair>
      <Pair>
        <Form.Item name="accessKey" label="Access Key" rules={required("Please enter access key")}>
          <Input.Password placeholder="Access key" autoComplete="off" />
        </Form.Item>
        <Form.Item name="secretKey" label="Secret Key" rules={required("Please enter secret key")}>
          <Input.Password placeholder="Secret key" autoComplete="off" />
        </Form.Item>
      </Pair>
      <Pair>
        <Form.Item name="bucketName" label="Bucket Name" rules={required("Please enter bucket name")}>
          <Input placeholder="Bucket name" />
        </Form.Item>
        <Form.Item name="remotePath" label="Remote Path">
          <Input placeholder="/backup/path (optional)" />
        </Form.Item>
      </Pair>
      <Pair>
        <Form.Item name="endpoint" label="Custom Endpoint">
          <Input placeholder="https://s3.example.com (optional)" />
        </Form.Item>
        <Form.Item name="storageClass" label="Storage Class">
          <Select placeholder="Select storage class" allowClear options={STORAGE_CLASSES} />
        </Form.Item>
      </Pair>
      <Form.Item name="useIAMRole" label="Use IAM Role" valuePropName="checked">
        <Switch />
      </Form.Item>
    </>
  );
}

function SftpFields() {
  return (
    <>
      <Pair>
        <Form.Item name="destinationHost" label="Host" rules={required("Please enter host")}>
          <Input placeholder="192.168.1.100 or backup.example.com" />
        </Form.Item>
        <Form.Item name="destinationUser" label="Username" rules={required("Please enter username")}>
          <Input placeholder="Username" />
        </Form.Item>
      </Pair>
      <Pair>
        <Form.Item name="destinationPath" label="Destination Path" rules={required("Please enter destination path")}>
          <Input placeholder="/home/user/backups" />
        </Form.Item>
        <Form.Item name="sshPort" label="SSH Port" initialValue={22}>
          <InputNumber min={1} max={65535} precision={0} style={{ width: "100%" }} />
        </Form.Item>
      </Pair>
      <Pair>
        <Form.Item name="sshKeyFilePath" label="SSH Key File Path">
          <Input placeholder="/path/to/private/key (optional)" />
        </Form.Item>
        <Form.Item name="useSSHAgent" label="Use SSH Agent" valuePropName="checked">
          <Switch />
        </Form.Item>
      </Pair>
    </>
  );
}

export function DestinationSection({ destinationType }: { destinationType: string }) {
  if (destinationType === "sftp") return <SftpFields />;
  if (destinationType === "local") {
    return (
      <Form.Item name="destinationPath" label="Destination Path" rules={required("Please enter destination path")}>
        <Input placeholder="/backup/local/path" />
      </Form.Item>
    );
  }
  return <S3Fields />;
}

function Tip({ rows }: { rows: [string, string][] }) {
  return (
    <div>
      {rows.map(([k, v]) => (
        <div key={k}>
          <strong>{k}</strong>
          {v}
        </div>
      ))}
    </div>
  );
}

// The tuning fields: name, label, help rows, placeholder; the two counts are integers 1-32.
const TUNING: { name: string; label: string; tip: [string, string][]; placeholder: string; count: boolean }[] = [
  {
    name: "transfers",
    label: "Transfers",
    tip: [["Meaning:", " Number of files uploaded or downloaded in parallel."], ["Default:", " 4"], ["Higher value:", " Faster uploads, but more bandwidth/CPU usage."], ["Range:", " 1-32"]],
    placeholder: "4",
    count: true,
  },
  {
    name: "checkers",
    label: "Checkers",
    tip: [["Meaning:", " Number of threads used to check file integrity."], ["Default:", " 8"], ["Higher value:", " Faster file checking, but more CPU usage."], ["Range:", " 1-32"]],
    placeholder: "8",
    count: true,
  },
  {
    name: "bandwidthLimit",
    label: "Bandwidth Limit",
    tip: [["Meaning:", " Maximum bandwidth usage for transfers."], ["Examples:", " 10M, 100M, 1G, 500K"], ["Higher value:", " Faster transfers, but more network usage."], ["Leave empty:", " No limit (use full available bandwidth)"]],
    placeholder: "10M",
    count: false,
  },
];

export function AdvancedSection() {
  return (
    <>
      <Row gutter={16}>
        {TUNING.map((f) => (
          <Col span={8} key={f.name}>
            <Form.Item name={f.name} label={<Tooltip title={<Tip rows={f.tip} />}>{f.label}</Tooltip>}>
              {f.count ? (
                <InputNumber min={1} max={32} precision={0} placeholder={f.placeholder} style={{ width: "100%" }} />
              ) : (
                <Input placeholder={f.placeholder} />
              )}
            </Form.Item>
          </Col>
        ))}
      </Row>
      <Alert
        type="info"
        message="Backup Configuration Help"
        description={
          <Tip
            rows={[
              ["Transfer Types:", ""],
              ["Sync:", " Copies files and deletes files in destination that don't exist in source"],
              ["Copy:", " Copies files without deleting anything in destination"],
              ["Schedule:", " Use cron expressions for automated backups. Manual means you'll run backups manually."],
              ["Dry Run:", " Test the backup without actually copying files."],
            ]}
          />
        }
      />
    </>
  );
}
