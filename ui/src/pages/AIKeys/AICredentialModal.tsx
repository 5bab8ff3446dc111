// Adds or edits one AI credential. The model list loads on every change of
// provider or key; saving runs a test chat first and stores the key in the
// keyring, never in the record.

import { useEffect, useMemo, useRef, useState } from "react";
import { Button, Form, Input, Select } from "antd";
import toast from "react-hot-toast";
import { Modal } from "../../components/Modal";
import { useIndexedDB } from "../../store/useIndexedDB";
import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../../store/schema";
import "../../ai/chatBridge";
import { ModelLoader, PROVIDERS, readApiKey, saveFailureText, storeCredential, type ModelLoadState } from "../../ai/credentials";
import type { AICredential, AIProvider } from "../../ai/types";

export interface AICredentialModalProps {
  isOpen: boolean;
  onClose: () => void;
  initialData: AICredential | null;
  onSaved: (record: AICredential) => void;
}

interface FormValues {
  name: string;
  provider: AIProvider;
  baseUrl?: string;
  apiKey: string;
  model?: string;
}

function isHttpUrl(text: string): boolean {
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

export function AICredentialModal({ isOpen, onClose, initialData, onSaved }: AICredentialModalProps) {
  const [form] = Form.useForm<FormValues>();
  const db = useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA);
  const [options, setOptions] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const provider = Form.useWatch("provider", form);
  const apiKey = Form.useWatch("apiKey", form);
  const isEdit = initialData !== null;

  const loader = useMemo(
    () =>
      new ModelLoader((state: ModelLoadState) => {
        setLoading(state.loading);
        if (!state.options) return;
        setOptions(state.options);
        const model = form.getFieldValue("model");
        if (model && !state.options.includes(model)) form.setFieldValue("model", undefined);
        if (state.failed) toast.error("Failed to fetch models. Check provider and API key.");
      }),
    [form],
  );
  const loaderRef = useRef(loader);
  useEffect(() => () => loaderRef.current.close(), []);
  useEffect(() => {
    if (!isOpen) loader.close();
  }, [isOpen, loader]);

  // Edit: the key comes from the keyring; filling it counts as a change.
  useEffect(() => {
    if (!initialData) return;
    readApiKey(initialData.id).then(
      (key) => form.setFieldValue("apiKey", key),
      (e) => console.error("Reading the stored key failed:", e),
    );
  }, [initialData, form]);

  useEffect(() => {
    const baseUrl = provider === "custom" ? form.getFieldValue("baseUrl") : undefined;
    void loader.change(provider ?? "", apiKey ?? "", baseUrl);
  }, [provider, apiKey, loader, form]);

  const save = async () => {
    setSaving(true);
    try {
      const values = await form.validateFields();
      const bridge = window.aiBridge;
      if (!bridge) throw "AI bridge not available";
      const baseUrl = values.provider === "custom" ? values.baseUrl : undefined;
      await bridge.testChat({ provider: values.provider, apiKey: values.apiKey, model: values.model ?? "", baseUrl });
      const record: AICredential = {
        id: initialData?.id ?? Date.now(),
        name: values.name,
        provider: values.provider,
        model: values.model ?? "",
        createdAt: initialData?.createdAt ?? new Date().toISOString(),
      };
      if (baseUrl) record.baseUrl = baseUrl;
      await storeCredential(db, record, values.apiKey, isEdit);
      toast.success(isEdit ? "AI credential updated." : "AI credential saved.");
      onSaved(record);
      onClose();
    } catch (e) {
      // Only the text: a validation failure carries the form values, the key among them.
      const text = saveFailureText(e);
      console.error("Saving the AI credential failed:", text);
      toast.error(text);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal isOpen={isOpen} onClose={onClose} title={isEdit ? "Edit AI Credential" : "Add AI Credential"}>
      <Form
        form={form}
        layout="vertical"
        requiredMark={false}
        initialValues={{
          name: initialData?.name ?? "",
          provider: initialData?.provider ?? "openai",
          baseUrl: initialData?.baseUrl ?? "",
          model: initialData?.model || undefined,
        }}
      >
        <Form.Item label="Name (Identifier)" name="name" rules={[{ required: true, message: "Enter a name" }]}>
          <Input placeholder="e.g., Prod LLM, Personal Key" />
        </Form.Item>
        <Form.Item label="Provider" name="provider" rules={[{ required: true, message: "Select a provider" }]}>
          <Select options={PROVIDERS} />
        </Form.Item>
        {provider === "custom" && (
          <Form.Item
            label="Base URL"
            name="baseUrl"
            rules={[
              { required: true, message: "Enter the base URL" },
              { validator: (_r, v) => (!v || isHttpUrl(v) ? Promise.resolve() : Promise.reject(new Error("Enter a valid URL"))) },
            ]}
          >
            <Input placeholder="https://api.example.com/v1" />
          </Form.Item>
        )}
        <Form.Item
          label="API Key"
          name="apiKey"
          rules={[{ required: true, message: "Enter an API key" }]}
          extra={
            <span className="tw-text-gray-400">
              {provider === "gemini" ? "Uses OpenAI SDK via Gemini OpenAI-compatible endpoint." : "OpenAI API key"}
            </span>
          }
        >
          <Input.Password placeholder="Paste your API key" autoComplete="off" />
        </Form.Item>
        <Form.Item label="Model" name="model" rules={[{ required: true, message: "Select a model" }]}>
          <Select
            showSearch
            placeholder={loading ? "Loading models..." : "Select a model"}
            disabled={!provider || !apiKey || loading || options.length === 0}
            options={options.map((id) => ({ label: id, value: id }))}
            filterOption={(text, option) => String(option?.label ?? "").toLowerCase().includes(text.toLowerCase())}
          />
        </Form.Item>
        <div className="tw-flex tw-justify-end tw-gap-2">
          <Button onClick={onClose}>Cancel</Button>
          <Button type="primary" loading={saving} onClick={() => void (saving ? undefined : save())}>
            Save
          </Button>
        </div>
      </Form>
    </Modal>
  );
}
