import { useCallback, useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { Button, Card, Empty, Popconfirm, Tooltip } from "antd";
import { DeleteOutlined, EditOutlined, PlusOutlined } from "@ant-design/icons";
import toast from "react-hot-toast";
import { GlassContainer } from "../../components/GlassContainer";
import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../../store/schema";
import { useIndexedDB } from "../../store/useIndexedDB";
import { STORE, formatSequenceAge, sequenceView, type SequenceView } from "./sequences";

export function SequenceListPage() {
  const navigate = useNavigate();
  const { getAll, remove } = useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA);
  const [records, setRecords] = useState<Array<{ key: unknown; view: SequenceView }>>([]);

  // Runs on mount and again once the store is open (getAll changes then).
  const load = useCallback(async () => {
    try {
      const list = await getAll(STORE);
      setRecords((Array.isArray(list) ? list : []).map((r) => ({ key: (r as { id?: unknown })?.id, view: sequenceView(r) })));
    } catch (e) {
      console.error("Error loading saved sequences:", e);
      toast.error("Failed to load saved sequences");
    }
  }, [getAll]);

  useEffect(() => {
    void load();
  }, [load]);

  const deleteSequence = async (key: unknown) => {
    try {
      await remove(STORE, key as IDBValidKey);
      toast.success("Sequence deleted successfully");
      await load();
    } catch (e) {
      console.error("Error deleting sequence:", e);
      toast.error("Failed to delete sequence");
    }
  };

  const createNew = () => navigate("/sequences/new");

  return (
    <div className="tw-p-6">
      <GlassContainer className="tw-mx-auto tw-max-w-[90rem]">
        <div className="tw-mb-6 tw-flex tw-items-center tw-justify-between">
          <h1 className="tw-m-0 tw-text-2xl tw-font-semibold tw-text-white">My Sequences</h1>
          <Button type="primary" icon={<PlusOutlined />} onClick={createNew}>
            Create New Sequence
          </Button>
        </div>
        {records.length === 0 ? (
          <Empty description="No sequences found">
            <Button type="primary" icon={<PlusOutlined />} onClick={createNew}>
              Create Your First Sequence
            </Button>
          </Empty>
        ) : (
          <div className="tw-grid tw-grid-cols-1 tw-gap-4 md:tw-grid-cols-2 min-[992px]:tw-grid-cols-3 min-[1200px]:tw-grid-cols-4">
            {records.map(({ key, view }, i) => (
              <Card
                key={i}
                className="glass-card"
                data-sequence-card={view.id}
                title={
                  <Tooltip title={view.name}>
                    <div className="tw-truncate">{view.name}</div>
                  </Tooltip>
                }
                actions={[
                  <Tooltip key="run" title="Run Sequence">
                    <Button
                      type="text"
                      aria-label="Run Sequence"
                      icon={<EditOutlined />}
                      onClick={() => navigate("/sequences/" + encodeURIComponent(view.id))}
                    />
                  </Tooltip>,
                  <Popconfirm
                    key="delete"
                    title="Delete this sequence?"
                    description="This action cannot be undone."
                    okText="Yes"
                    cancelText="No"
                    onConfirm={() => void deleteSequence(key)}
                  >
                    <Tooltip title="Delete Sequence">
                      <Button type="text" danger aria-label="Delete Sequence" icon={<DeleteOutlined />} />
                    </Tooltip>
                  </Popconfirm>,
                ]}
              >
                <div className="tw-text-white">
                  <strong>Steps:</strong> {view.steps.length}
                </div>
                <div className="tw-mt-1 tw-text-xs tw-text-gray-400">Created: {formatSequenceAge(view.created)}</div>
              </Card>
            ))}
          </div>
        )}
      </GlassContainer>
    </div>
  );
}

export default SequenceListPage;
