import { useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router-dom";
import { motion } from "framer-motion";
import { Button, Input, Tooltip } from "antd";
import {
  CloudServerOutlined,
  DownloadOutlined,
  KeyOutlined,
  PlusOutlined,
  SearchOutlined,
  SettingOutlined,
  UploadOutlined,
} from "@ant-design/icons";
import toast from "react-hot-toast";
import { logoUrl } from "../../app/logo";
import { CardGridSkeleton } from "../../components/Skeletons";
import { getSocket } from "../../socket/socketService";
import { SshSetupWizard } from "../SshSetup/SshSetupWizard";
import { ConnectionCard } from "./ConnectionCard";
import { ConnectionModal } from "./ConnectionModal";
import { matchesSearch } from "./servers";
import { useSavedServers } from "./useSavedServers";

const PRODUCT = "Tessaron";

/** The start page: the saved servers. */
export default function HomePage() {
  const navigate = useNavigate();
  const servers = useSavedServers();
  const { connections, isLoading, editing, setEditing } = servers;
  const [modalOpen, setModalOpen] = useState(false);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [search, setSearch] = useState("");

  // Every arrival on the start page ends every SSH connection of the core.
  useEffect(() => {
    getSocket().emit("disconnectAll");
  }, []);

  const shown = useMemo(() => connections.filter((c) => matchesSearch(c, search)), [connections, search]);

  const closeDialog = () => {
    setModalOpen(false);
    setEditing(null);
  };
  const openNew = () => {
    setEditing(null);
    setModalOpen(true);
  };
  const openWizard = () => setWizardOpen(true);

  let body;
  if (isLoading) {
    body = <CardGridSkeleton cardCount={6} />;
  } else if (search && shown.length === 0) {
    body = (
      <div className="glass-empty-state tw-p-8 tw-text-white/70" data-testid="no-match">
        {`No connections found for "${search}"`}
      </div>
    );
  } else if (connections.length === 0) {
    body = (
      <div className="glass-empty-state tw-gap-4 tw-p-8 tw-text-center" data-testid="no-connections">
        <CloudServerOutlined className="tw-text-5xl tw-text-[#35b729]" />
        <h2 className="tw-m-0 tw-text-2xl tw-font-semibold tw-text-white">No Connections Yet</h2>
        <p className="tw-m-0 tw-text-white/60">Add your first SSH connection to get started</p>
        <div className="tw-flex tw-gap-3">
          <Button className="glass-btn-secondary" icon={<SettingOutlined />} onClick={openWizard}>
            Setup SSH First
          </Button>
          <Button type="primary" icon={<PlusOutlined />} onClick={openNew}>
            Add First Connection
          </Button>
        </div>
      </div>
    );
  } else {
    body = (
      <div className="tw-grid tw-grid-cols-1 tw-gap-4 md:tw-grid-cols-2 lg:tw-grid-cols-3 2xl:tw-grid-cols-4">
        {shown.map((c) => (
          <ConnectionCard
            key={String(c.id)}
            connection={c}
            onConnect={() => navigate(`/instance/${c.id}`)}
            onEdit={() => {
              setEditing(c);
              setModalOpen(true);
            }}
            onDelete={() => void servers.deleteServer(c.id)}
          />
        ))}
      </div>
    );
  }

  return (
    <motion.div
      className="tw-mx-auto tw-flex tw-w-full tw-max-w-[90rem] tw-flex-col tw-gap-6 tw-p-6"
      initial={{ opacity: 0, scale: 0.98 }}
      animate={{ opacity: 1, scale: 1 }}
      transition={{ duration: 0.5, ease: "easeOut" }}
    >
      <div className="tw-flex tw-flex-wrap tw-items-center tw-justify-between tw-gap-4">
        <h1 className="tw-m-0 tw-flex tw-items-center tw-text-3xl tw-font-bold tw-text-white">
          <img src={logoUrl} alt={PRODUCT} className="tw-h-9 tw-w-9" />
          <span>{PRODUCT.slice(1)}</span>
        </h1>
        <div className="tw-flex tw-flex-wrap tw-items-center tw-gap-2">
          <Input
            className="glass-input tw-w-64"
            placeholder="Search servers..."
            prefix={<SearchOutlined />}
            allowClear
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <Tooltip title="SSH Setup Wizard">
            <Button icon={<SettingOutlined />} onClick={openWizard}>
              SSH Setup
            </Button>
          </Tooltip>
          <Tooltip title="Import Servers from JSON">
            <Button icon={<UploadOutlined />} onClick={() => void servers.importServers()}>
              Import
            </Button>
          </Tooltip>
          <Tooltip title="Export Servers to JSON">
            <Button icon={<DownloadOutlined />} onClick={() => void servers.exportServers()}>
              Export
            </Button>
          </Tooltip>
          <Button icon={<KeyOutlined />} onClick={() => navigate("/ai-keys")}>
            AI Keys
          </Button>
          <Button type="primary" icon={<PlusOutlined />} onClick={openNew}>
            New Connection
          </Button>
        </div>
      </div>

      {body}

      {connections.length > 0 && (
        <section className="glass-panel tw-text-center">
          <h2 className="tw-mt-0 tw-text-xl tw-font-semibold tw-text-white">Streamline Your DevOps Workflow</h2>
          <p className="tw-mx-auto tw-max-w-3xl tw-text-white/60">
            Tessaron brings powerful SSH orchestration and AI-assisted automation to your fingertips. Manage multiple
            servers, execute commands across instances, and leverage intelligent automation to boost your productivity.
            Built with modern technologies for seamless DevOps operations.
          </p>
          <div className="tw-flex tw-flex-wrap tw-justify-center tw-gap-6 tw-text-sm tw-text-white/70">
            {["SSH Orchestration", "AI-Powered Automation", "Multi-Server Management"].map((label) => (
              <span key={label} className="tw-flex tw-items-center tw-gap-2">
                <span className="tw-inline-block tw-h-2 tw-w-2 tw-rounded-full tw-bg-green-500" />
                {label}
              </span>
            ))}
          </div>
        </section>
      )}

      <ConnectionModal
        isOpen={modalOpen}
        onClose={closeDialog}
        onSubmit={(record) => servers.saveConnection(record, closeDialog)}
        editConnection={editing}
        onOpenSSHSetup={openWizard}
      />
      <SshSetupWizard
        isOpen={wizardOpen}
        onClose={() => setWizardOpen(false)}
        onComplete={() => {
          toast.success("SSH setup completed successfully!");
          setWizardOpen(false);
        }}
      />
    </motion.div>
  );
}
