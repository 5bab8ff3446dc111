// The add-on catalogue: the built-in list, and the user's own add-ons kept in
// the local store. Nothing here runs a command or talks to the core.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button, Empty, Input, Spin, Tabs } from "antd";
import { DownloadOutlined, PlusOutlined, UploadOutlined } from "@ant-design/icons";
import toast from "react-hot-toast";
import { GlassContainer } from "../../components/GlassContainer";
import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../../store/schema";
import { useIndexedDB } from "../../store/useIndexedDB";
import { AddonCard } from "./AddonCard";
import { AddonDetailsModal } from "./AddonDetailsModal";
import { AddonFormModal, type AddonFormValues } from "./AddonFormModal";
import { AddonExportFile, BuiltinAddons, EXPORT_MIME, filterAddons, importAddons, type AddonRecord } from "./addons";
import { downloadText } from "../../components/downloadText";

type TabKey = "marketplace" | "my-contributions";
const STORE = "my_addons";
export const BUILTIN_DELAY_MS = 300;

function errorMessage(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** Hands a text file to the web view as a download. */

export function MarketplacePage() {
  const { getAll, put, remove } = useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA);
  const [activeTab, setActiveTab] = useState<TabKey>("marketplace");
  const [builtins, setBuiltins] = useState<AddonRecord[]>([]);
  const [mine, setMine] = useState<AddonRecord[]>([]);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState("");
  const [formOpen, setFormOpen] = useState(false);
  const [editing, setEditing] = useState<AddonRecord | null>(null);
  const [viewing, setViewing] = useState<AddonRecord | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const loadMine = useCallback(async () => {
    setLoading(true);
    try {
      const list = await getAll<AddonRecord>(STORE);
      if (mounted.current) setMine(Array.isArray(list) ? list : []);
    } catch (e) {
      console.error("Failed to load your add-ons:", e);
      toast.error("Failed to load personal add-ons");
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [getAll]);

  // The built-ins load once per visit of the tab. They do not come from the store, so the store
  // opening late must not send the catalogue back to its spinner.
  useEffect(() => {
    if (activeTab !== "marketplace") return;
    setLoading(true);
    const timer = setTimeout(() => {
      setBuiltins(BuiltinAddons);
      setLoading(false);
    }, BUILTIN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [activeTab]);

  // The own add-ons load on every visit and again once the store is open (getAll changes then):
  // before that, reading answers an empty list.
  useEffect(() => {
    if (activeTab === "my-contributions") void loadMine();
  }, [activeTab, loadMine]);

  const shown = useMemo(
    () => (activeTab === "marketplace" ? filterAddons(builtins, search) : mine),
    [activeTab, builtins, mine, search],
  );

  const chooseTab = (key: string) => {
    setActiveTab(key as TabKey);
    setSearch("");
  };

  const create = async (values: AddonFormValues) => {
    try {
      const record = { ...values, id: crypto.randomUUID(), created: new Date().toISOString(), isLocal: true };
      await put(STORE, record);
      toast.success("Add-on created locally");
      setFormOpen(false);
      await loadMine();
    } catch (e) {
      console.error(e);
      toast.error("Failed to create add-on");
    }
  };

  const update = async (values: AddonFormValues) => {
    if (!editing) return;
    try {
      const record = { ...editing, ...values, updated: new Date().toISOString() };
      await put(STORE, record);
      toast.success("Add-on updated");
      setFormOpen(false);
      setEditing(null);
      await loadMine();
    } catch (e) {
      console.error(e);
      toast.error("Failed to update add-on");
    }
  };

  const deleteAddon = async (id: string) => {
    try {
      await remove(STORE, id);
      toast.success("Add-on deleted");
      await loadMine();
    } catch (e) {
      console.error(e);
      toast.error("Failed to delete add-on");
    }
  };

  const exportMine = () => {
    if (mine.length === 0) {
      toast.error("No add-ons to export");
      return;
    }
    const file = AddonExportFile(mine);
    downloadText(file.name, file.text, EXPORT_MIME);
    toast.success("Exported add-ons");
  };

  const importFile = async (file: File) => {
    try {
      const count = await importAddons(await file.text(), (record) => put(STORE, record));
      toast.success(`Imported ${count} add-ons`);
      await loadMine();
    } catch (e) {
      console.error(e);
      toast.error("Failed to import: " + errorMessage(e));
    }
  };

  const grid = loading ? (
    <div className="tw-flex tw-justify-center tw-py-16" data-loading>
      <Spin size="large" />
    </div>
  ) : shown.length === 0 ? (
    <Empty description={activeTab === "marketplace" ? "No add-ons found" : "You haven't created any add-ons yet"} />
  ) : (
    <div className="tw-grid tw-grid-cols-1 tw-gap-4 md:tw-grid-cols-2 lg:tw-grid-cols-3" data-addon-grid>
      {shown.map((addon, i) =>
        activeTab === "marketplace" ? (
          <AddonCard key={String(addon.id) + i} addon={addon} onView={setViewing} />
        ) : (
          <AddonCard
            key={String(addon.id) + i}
            addon={addon}
            isMyAddon
            onView={setViewing}
            onDelete={(a) => void deleteAddon(a.id)}
            onEdit={(a) => {
              setEditing(a);
              setFormOpen(true);
            }}
          />
        ),
      )}
    </div>
  );

  const marketplaceTab = (
    <div className="tw-flex tw-flex-col tw-gap-4">
      <Input.Search
        placeholder="Search marketplace..."
        allowClear
        value={search}
        onChange={(e) => setSearch(e.target.value)}
        onSearch={(text) => setSearch(text)}
      />
      {grid}
    </div>
  );

  const myTab = (
    <div className="tw-flex tw-flex-col tw-gap-4">
      <div className="tw-flex tw-flex-wrap tw-items-center tw-justify-between tw-gap-2">
        <h2 className="tw-m-0 tw-text-lg tw-font-semibold tw-text-white">My Add-ons</h2>
        <div className="tw-flex tw-gap-2">
          <Button icon={<UploadOutlined />} onClick={() => fileInput.current?.click()}>
            Import
          </Button>
          <Button icon={<DownloadOutlined />} onClick={exportMine}>
            Export
          </Button>
          <Button
            type="primary"
            icon={<PlusOutlined />}
            onClick={() => {
              setEditing(null);
              setFormOpen(true);
            }}
          >
            Create Add-on
          </Button>
        </div>
      </div>
      {grid}
    </div>
  );

  return (
    <div className="tw-p-6">
      <GlassContainer className="tw-mx-auto tw-max-w-[90rem]">
        <Tabs
          activeKey={activeTab}
          onChange={chooseTab}
          items={[
            { key: "marketplace", label: "Marketplace", children: activeTab === "marketplace" ? marketplaceTab : null },
            { key: "my-contributions", label: "My Contributions", children: activeTab === "my-contributions" ? myTab : null },
          ]}
        />
      </GlassContainer>
      <input
        ref={fileInput}
        type="file"
        accept=".json"
        className="tw-hidden"
        data-import-input
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (file) void importFile(file);
        }}
      />
      <AddonFormModal
        isOpen={formOpen}
        onClose={() => setFormOpen(false)}
        onSubmit={editing ? update : create}
        initialValues={editing}
      />
      <AddonDetailsModal addon={viewing} isOpen={viewing !== null} onClose={() => setViewing(null)} />
    </div>
  );
}

export default MarketplacePage;
