// Edits one add-on held by the local add-on service. The document is untrusted:
// only its five known keys are read, each as text, and only they are sent back.

import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { App, Button, Card, Divider, Form, Input, Select, Spin } from "antd";
import { ArrowLeftOutlined, CodeOutlined, SaveOutlined } from "@ant-design/icons";
import { GlassContainer } from "../../components/GlassContainer";
import { EMPTY_CONTRIBUTION, LocalAddonApi, documentToForm, formToDocument, type ContributionForm } from "./localAddonApi";

const OS_OPTIONS = [
  { label: "Linux", value: "linux" },
  { label: "Ubuntu", value: "ubuntu" },
  { label: "Debian", value: "debian" },
  { label: "CentOS", value: "centos" },
  { label: "macOS", value: "macos" },
];

const COMMANDS_PLACEHOLDER =
  "Enter commands (one per line)...\n\n# Add '# Remove Commands:' on a line to separate installation and removal commands";

export function MyContributionPage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const { message } = App.useApp();
  const [form] = Form.useForm<ContributionForm>();
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let current = true;
    setLoading(true);
    LocalAddonApi.load(id)
      .then((doc) => {
        if (current) form.setFieldsValue(documentToForm(doc));
      })
      .catch((e: unknown) => {
        console.error("Error fetching add-on:", e);
        if (current) void message.error("Failed to load add-on data");
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [id, form, message]);

  const save = async (values: ContributionForm) => {
    setSaving(true);
    try {
      await LocalAddonApi.save(id, formToDocument(values));
      void message.success("Add-on updated successfully");
      navigate(-1);
    } catch (e) {
      console.error("Error saving add-on:", e);
      const text = e instanceof Error ? e.message : "";
      void message.error(text || "Failed to save add-on");
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="tw-p-6">
      <GlassContainer className="tw-mx-auto tw-max-w-4xl">
        <div className="tw-mb-6 tw-flex tw-items-center tw-gap-3">
          <Button type="text" aria-label="Back" icon={<ArrowLeftOutlined />} onClick={() => navigate(-1)} />
          <h1 className="tw-m-0 tw-text-2xl tw-font-semibold tw-text-white">Edit Add-on</h1>
        </div>
        {loading && (
          <div className="tw-flex tw-justify-center tw-py-16" data-loading>
            <Spin size="large" />
          </div>
        )}
        {/* Kept mounted while loading so a failed load leaves the form as it was. */}
        <div style={loading ? { display: "none" } : undefined}>
          <Form form={form} layout="vertical" initialValues={EMPTY_CONTRIBUTION} onFinish={(v) => void save(v)} data-contribution-form>
            <Form.Item label="Add-on Name" name="name" rules={[{ required: true, message: "Please enter a name" }]}>
              <Input placeholder="e.g., Install Node.js" />
            </Form.Item>
            <Form.Item label="Description" name="description" rules={[{ required: true, message: "Please enter a description" }]}>
              <Input.TextArea rows={3} placeholder="Describe what this add-on does..." />
            </Form.Item>
            <Form.Item label="Operating System" name="os" rules={[{ required: true, message: "Please select an OS" }]}>
              <Select options={OS_OPTIONS} />
            </Form.Item>
            <Card
              title={
                <span>
                  <CodeOutlined /> Commands
                </span>
              }
            >
              <Form.Item name="commands" rules={[{ required: true, message: "Please enter commands" }]} className="tw-mb-1">
                <Input.TextArea
                  rows={6}
                  placeholder={COMMANDS_PLACEHOLDER}
                  className="tw-font-mono"
                  style={{ background: "#111", color: "#e5e5e5", borderRadius: 8 }}
                  data-commands
                />
              </Form.Item>
              <div className="tw-text-xs tw-text-gray-400">Use {"${variable}"} syntax for dynamic inputs</div>
            </Card>
            <Divider />
            <div className="tw-flex tw-justify-end tw-gap-2">
              <Button onClick={() => navigate(-1)}>Cancel</Button>
              <Button type="primary" htmlType="submit" icon={<SaveOutlined />} loading={saving}>
                Save Add-on
              </Button>
            </div>
          </Form>
        </div>
      </GlassContainer>
    </div>
  );
}

export default MyContributionPage;
