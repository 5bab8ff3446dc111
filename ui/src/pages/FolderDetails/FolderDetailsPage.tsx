// One project folder of a server: a sample project with its files and
// environment variables. The variables change on screen only.

import { useEffect, useState } from "react";
import { useLocation, useNavigate, useParams } from "react-router-dom";
import { Button, Card, Col, Empty, Form, Input, List, Row, Tabs, Tag } from "antd";
import {
  ArrowLeftOutlined,
  CodeOutlined,
  DeleteOutlined,
  FileOutlined,
  FolderOutlined,
  GithubOutlined,
  PlusOutlined,
  TagOutlined,
} from "@ant-design/icons";
import { GlassContainer } from "../../components/GlassContainer";
import { ContentSkeleton } from "../../components/Skeletons";
import { FileManager } from "../Instance/fileManager/FileManager";
import type { FileItem } from "../Instance/types";
import {
  SAMPLE_DELAY_MS,
  SAMPLE_ENV,
  SAMPLE_FILES,
  SAMPLE_PROJECT,
  detectTechnology,
  folderNameOf,
  rawFolderSlug,
  type EnvVarEntry,
  type SampleProjectInfo,
} from "./folderSample";

const noop = () => {};

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div>
      <div className="tw-mb-1 tw-text-xs tw-text-gray-400">{label}</div>
      {children}
    </div>
  );
}

export function FolderDetailsPage() {
  const { id = "" } = useParams();
  const folderSlug = rawFolderSlug(useLocation().pathname);
  const navigate = useNavigate();
  const [folderName, setFolderName] = useState(() => folderNameOf(folderSlug));
  const [loading, setLoading] = useState(true);
  const [project, setProject] = useState<SampleProjectInfo | null>(null);
  const [files, setFiles] = useState<FileItem[]>([]);
  const [envVars, setEnvVars] = useState<EnvVarEntry[]>([]);
  const [activeTab, setActiveTab] = useState("files");

  useEffect(() => {
    setFolderName(folderNameOf(folderSlug));
    // Not cancelled: every delay that ends puts the samples back.
    setTimeout(() => {
      setProject(SAMPLE_PROJECT);
      setFiles(SAMPLE_FILES);
      setEnvVars(SAMPLE_ENV);
      setLoading(false);
    }, SAMPLE_DELAY_MS);
  }, [folderSlug]);

  const frame = (content: React.ReactNode) => (
    <div className="tw-h-full tw-overflow-auto tw-p-6">
      <div className="tw-mx-auto tw-max-w-[90rem]">
        <GlassContainer>{content}</GlassContainer>
      </div>
    </div>
  );

  if (loading) return frame(<ContentSkeleton title stats table />);

  const addVar = (values: { key: string; value: string }) =>
    setEnvVars((list) => [...list, { id: String(Date.now()), key: values.key, value: values.value }]);

  const envTab = (
    <div data-env-vars>
      <h3 className="tw-m-0 tw-text-lg tw-text-white">Environment Variables</h3>
      <p className="tw-text-gray-400">Manage environment variables for this project. These will be saved to the .env file.</p>
      {envVars.length === 0 ? (
        <Empty description="No environment variables found" />
      ) : (
        <List
          dataSource={envVars.map((entry, index) => ({ entry, index }))}
          rowKey="index"
          renderItem={({ entry }) => (
            <List.Item
              data-env-row={entry.key}
              actions={[
                <Button
                  key="delete"
                  danger
                  type="text"
                  aria-label={`Delete ${entry.key}`}
                  icon={<DeleteOutlined />}
                  onClick={() => setEnvVars((list) => list.filter((e) => e.id !== entry.id))}
                />,
              ]}
            >
              <List.Item.Meta title={entry.key} description={entry.value} />
            </List.Item>
          )}
        />
      )}
      <div className="tw-my-4 tw-border-t tw-border-white/10" />
      <Form layout="vertical" onFinish={addVar}>
        <Row gutter={16} align="bottom">
          <Col span={10}>
            <Form.Item label="Variable Name" name="key" rules={[{ required: true, message: "Please enter variable name" }]}>
              <Input placeholder="API_KEY" />
            </Form.Item>
          </Col>
          <Col span={10}>
            <Form.Item label="Value" name="value" rules={[{ required: true, message: "Please enter value" }]}>
              <Input placeholder="your-api-key-here" />
            </Form.Item>
          </Col>
          <Col span={4}>
            <Form.Item>
              <Button type="primary" htmlType="submit" block icon={<PlusOutlined />}>
                Add
              </Button>
            </Form.Item>
          </Col>
        </Row>
      </Form>
    </div>
  );

  return frame(
    <>
      <div className="tw-mb-6 tw-flex tw-items-center tw-gap-3">
        <Button type="text" icon={<ArrowLeftOutlined />} onClick={() => navigate(`/instance/${id}`)} aria-label="Back" />
        <FolderOutlined style={{ color: "#1677ff", fontSize: 24 }} />
        <h1 className="tw-m-0 tw-text-2xl tw-font-semibold tw-text-white" data-folder-name>
          {folderName}
        </h1>
      </div>
      <Card className="tw-mb-6" data-project-card>
        <Row gutter={16} align="middle">
          <Col span={6} className="tw-text-center">
            <CodeOutlined style={{ color: "#1677ff", fontSize: 40 }} />
            <div className="tw-mt-2 tw-font-bold tw-text-white">{project?.name}</div>
          </Col>
          <Col span={18}>
            <Row gutter={16}>
              <Col span={8}>
                <Field label="Technology">
                  <Tag color="blue">{detectTechnology(project)}</Tag>
                </Field>
              </Col>
              <Col span={8}>
                <Field label="Version">
                  <Tag color="green">{project?.version}</Tag>
                </Field>
              </Col>
              <Col span={8}>
                <Field label="GitHub">
                  <Button type="link" icon={<GithubOutlined />} className="tw-p-0">
                    View Repository
                  </Button>
                </Field>
              </Col>
            </Row>
          </Col>
        </Row>
      </Card>
      <Tabs
        activeKey={activeTab}
        onChange={setActiveTab}
        items={[
          {
            key: "files",
            label: (
              <span>
                <FileOutlined /> Files
              </span>
            ),
            children: <FileManager files={files} loading={false} onRefresh={noop} currentPath={folderName} />,
          },
          {
            key: "env",
            label: (
              <span>
                <TagOutlined /> Environment Variables
              </span>
            ),
            children: envTab,
          },
        ]}
      />
    </>,
  );
}

export default FolderDetailsPage;
