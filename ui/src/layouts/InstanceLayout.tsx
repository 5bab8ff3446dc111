import { useCallback, useEffect, useRef, useState } from "react";
import { Outlet, useNavigate, useParams } from "react-router-dom";
import { Spin } from "antd";
import toast from "react-hot-toast";
import { errorText } from "../platform";
import { addSocketListener, establishConnection, removeSocketListener, SshEventNames } from "../socket/socketService";
import { DB_NAME, DB_SCHEMA, DB_VERSION, type SavedConnection } from "../store/schema";
import { useIndexedDB } from "../store/useIndexedDB";
import { useShell } from "../shell/useShell";
import { InstanceHeader } from "./InstanceHeader";
import type { ConnectionStatus, FileItem, UserDetails, WorkspaceContext } from "./workspaceContext";

interface ConnectReply {
  success?: boolean;
  error?: unknown;
  event?: string;
}

/** The frame of one server's workspace: loads the saved server, connects, shows the header. */
export function InstanceLayout() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const { isLoading: storeOpening, getByKey } = useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA);
  const [loaded, setLoaded] = useState<SavedConnection | null>(null);
  const [loading, setLoading] = useState(true);
  const [status, setStatus] = useState<ConnectionStatus>("connecting");
  const [connectionError, setConnectionError] = useState<string | null>(null);
  const [userDetails, setUserDetails] = useState<UserDetails | null>(null);
  const filesCache = useRef(new Map<string, FileItem[]>());
  const loadedId = useRef<string | null>(null);
  const fileManagerShell = useShell();

  // Stable for the layout's life, so adding it again is a no-op and cleanup removes it.
  const onConn = useCallback((payload: ConnectReply) => {
    if (payload.success === true) {
      setStatus("connected");
      setConnectionError(null);
    } else if (payload.event === SshEventNames.SSH_ERROR && payload.success === false) {
      // A failed connect (the exception path's "ssh-error" has no `success`).
      const text = errorText(payload.error, "Connection failed");
      setStatus("error");
      setConnectionError(text);
      toast.error(text);
    }
  }, []);

  const connect = useCallback((record: SavedConnection) => {
    setStatus("connecting");
    setConnectionError(null);
    establishConnection(record.username, record.ipAddress, record.connectionType, record.pemKeyPath ?? null);
  }, []);

  useEffect(() => {
    let cancelled = false;
    const cleanup = () => {
      cancelled = true;
      removeSocketListener(SshEventNames.SSH_CONNECTED, onConn);
      removeSocketListener(SshEventNames.SSH_ERROR, onConn);
    };
    setLoading(true);
    setUserDetails(null);
    if (storeOpening || !id || loadedId.current === id) {
      setLoading(false);
      return cleanup;
    }
    (async () => {
      try {
        const record = await getByKey<SavedConnection>("connections", Number(id));
        if (cancelled) return;
        if (record) {
          setLoaded(record);
          loadedId.current = id;
          addSocketListener(SshEventNames.SSH_CONNECTED, onConn);
          addSocketListener(SshEventNames.SSH_ERROR, onConn);
          connect(record);
        } else {
          toast.error("Connection not found");
          navigate("/");
        }
      } catch (err) {
        console.error("IndexedDB error:", err);
        toast.error("Failed to load connection details");
      } finally {
        if (!cancelled) setLoading(false);
      }
    })();
    return cleanup;
  }, [id, storeOpening, getByKey, navigate, onConn, connect]);

  if (loading || storeOpening) {
    return (
      <div className="tw-flex tw-h-full tw-min-h-screen tw-flex-col tw-items-center tw-justify-center tw-gap-4 tw-bg-[#0a0a0a]">
        <Spin size="large" />
        <p className="tw-m-0 tw-text-white/60">Loading connection details...</p>
      </div>
    );
  }

  const shown = loaded && String(loaded.id) === id ? loaded : null;
  const shownStatus: ConnectionStatus = shown ? status : "connecting";
  const context: WorkspaceContext = {
    id,
    connection: shown,
    connectionStatus: shownStatus,
    connectionError: shown ? connectionError : null,
    retryConnection: () => {
      if (shown) connect(shown);
    },
    fileManagerShell,
    userDetails,
    setUserDetails,
    filesCache,
  };

  return (
    <div className="tw-h-full tw-min-h-screen tw-bg-[#0a0a0a]">
      <InstanceHeader
        connection={shown}
        connectionStatus={shownStatus}
        onBack={() => navigate("/")}
        userDetails={userDetails}
        setUserDetails={setUserDetails}
      />
      <div className="tw-p-6 tw-pt-24">
        <Outlet context={context} />
      </div>
    </div>
  );
}
