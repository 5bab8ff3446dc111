// "/ai-keys": the stored AI credentials, with add, edit and delete.

import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { Button, Popconfirm, Table, Tag } from "antd";
import { ApiOutlined, ArrowLeftOutlined, DeleteOutlined, EditOutlined, PlusOutlined } from "@ant-design/icons";
import toast from "react-hot-toast";
import { useIndexedDB } from "../../store/useIndexedDB";
import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../../store/schema";
import { deleteCredential, migrateCredentials, providerLabel } from "../../ai/credentials";
import { AI_CREDENTIALS_STORE, type AICredential } from "../../ai/types";
import { AICredentialModal } from "./AICredentialModal";

const RELOAD_DELAY_MS = 100;

const byId = (list: AICredential[]) => [...list].sort((a, b) => a.id - b.id);

export function AIKeyManagementPage() {
  const navigate = useNavigate();
  const db = useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA);
  const { isLoading, error, getAll, put, remove } = db;
  const [credentials, setCredentials] = useState<AICredential[]>([]);
  const [modalOpen, setModalOpen] = useState(false);
  const [editing, setEditing] = useState<AICredential | null>(null);
  const reloadTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const readAll = useCallback(
    async () => byId(await migrateCredentials({ put, remove }, await getAll(AI_CREDENTIALS_STORE))),
    [getAll, put, remove],
  );

  useEffect(() => {
    if (isLoading) return;
    readAll().then(setCredentials, (e) => {
      console.error("Failed to load AI credentials:", e);
      toast.error("Failed to load AI credentials");
    });
  }, [isLoading, readAll]);

  useEffect(() => {
    if (!error) return;
    console.error("IndexedDB error:", error);
    toast.error("Database error occurred");
  }, [error]);

  useEffect(() => () => void (reloadTimer.current && clearTimeout(reloadTimer.current)), []);

  const onDelete = async (id: number) => {
    try {
      await deleteCredential({ put, remove }, id);
      setCredentials((list) => list.filter((c) => c.id !== id));
      toast.success("Credential deleted");
    } catch (e) {
      console.error("Delete failed:", e);
      toast.error("Failed to delete");
    }
  };

  const onSaved = (record: AICredential) => {
    setCredentials((list) => (list.some((c) => c.id === record.id) ? list.map((c) => (c.id === record.id ? record : c)) : [...list, record]));
    if (reloadTimer.current) clearTimeout(reloadTimer.current);
    reloadTimer.current = setTimeout(() => {
      readAll().then(setCredentials, (e) => console.error("Reload failed:", e));
    }, RELOAD_DELAY_MS);
  };

  const openDialog = (record: AICredential | null) => {
    setEditing(record);
    setModalOpen(true);
  };

  const columns = [
    { title: "Name", dataIndex: "name", key: "name" },
    {
      title: "Provider",
      dataIndex: "provider",
      key: "provider",
      render: (p: string) => <Tag color={p === "gemini" ? "purple" : "blue"}>{providerLabel(p)}</Tag>,
    },
    { title: "Model", dataIndex: "model", key: "model" },
    {
      title: "Created",
      dataIndex: "createdAt",
      key: "createdAt",
      render: (t: string) => (t ? new Date(t).toLocaleString() : ""),
    },
    {
      title: "Actions",
      key: "actions",
      render: (_: unknown, record: AICredential) => (
        <div className="tw-flex tw-gap-2">
          <Button size="small" icon={<EditOutlined />} onClick={() => openDialog(record)}>
            Edit
          </Button>
          <Popconfirm title="Delete this key?" onConfirm={() => onDelete(record.id)}>
            <Button size="small" danger icon={<DeleteOutlined />}>
              Delete
            </Button>
          </Popconfirm>
        </div>
      ),
    },
  ];

  return (
    <div className="tw-min-h-screen tw-w-full tw-bg-[#0a0a0a] tw-text-white">
      <div className="tw-sticky tw-top-0 tw-z-10 tw-flex tw-items-center tw-justify-between tw-bg-black/60 tw-px-6 tw-py-3 tw-backdrop-blur">
        <div className="tw-flex tw-items-center tw-gap-3">
          <Button shape="circle" icon={<ArrowLeftOutlined />} onClick={() => navigate("/")} aria-label="Back" />
          <div className="tw-h-6 tw-w-px tw-bg-white/20" />
          <div className="tw-flex tw-h-8 tw-w-8 tw-items-center tw-justify-center tw-rounded-lg tw-bg-green-600/80">
            <ApiOutlined />
          </div>
          <h1 className="tw-m-0 tw-text-lg tw-font-semibold">AI Key Management</h1>
        </div>
        <Button type="primary" icon={<PlusOutlined />} onClick={() => openDialog(null)}>
          Add Credential
        </Button>
      </div>
      <div className="tw-mx-auto tw-max-w-[90rem] tw-p-6">
        {credentials.length === 0 ? (
          <div className="tw-flex tw-flex-col tw-items-center tw-gap-3 tw-rounded-xl tw-border tw-border-white/10 tw-p-10">
            <p className="tw-m-0">No AI credentials yet</p>
            <Button type="primary" onClick={() => openDialog(null)}>
              Add First Credential
            </Button>
          </div>
        ) : (
          <Table<AICredential> rowKey="id" dataSource={credentials} columns={columns} pagination={{ pageSize: 8 }} />
        )}
      </div>
      {modalOpen && (
        <AICredentialModal
          isOpen={modalOpen}
          onClose={() => setModalOpen(false)}
          initialData={editing}
          onSaved={onSaved}
        />
      )}
    </div>
  );
}

export default AIKeyManagementPage;
