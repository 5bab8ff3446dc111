// The start page's list of servers: loading, saving, deleting, and the
// backup file's export and import. The page is the only writer of the store.

import { useCallback, useEffect, useRef, useState } from "react";
import toast from "react-hot-toast";
import { commands, openDialog, saveDialog } from "../../platform";
import { DB_NAME, DB_SCHEMA, DB_VERSION, type SavedConnection } from "../../store/schema";
import { useIndexedDB } from "../../store/useIndexedDB";
import {
  backupFileName,
  CONNECTIONS_STORE,
  DUPLICATE_TEXT,
  failureText,
  hasDuplicate,
  importId,
  isImportDuplicate,
  parseBackup,
  serializeBackup,
  type DialogRecord,
} from "./servers";

const JSON_FILTER = [{ name: "JSON", extensions: ["json"] }];

export function useSavedServers() {
  const store = useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA);
  const { db, error, isLoading, getAll, put, remove } = store;
  const [connections, setConnections] = useState<SavedConnection[]>([]);
  const [editing, setEditing] = useState<SavedConnection | null>(null);
  const listRef = useRef(connections);
  listRef.current = connections;
  const editingRef = useRef(editing);
  editingRef.current = editing;

  useEffect(() => {
    if (!db) return;
    let live = true;
    getAll<SavedConnection>(CONNECTIONS_STORE).then(
      (records) => live && setConnections(Array.isArray(records) ? records : []),
      (e) => {
        console.error("Failed to load connections:", e);
        if (live) toast.error("Failed to load connections");
      },
    );
    return () => {
      live = false;
    };
  }, [db, getAll]);

  useEffect(() => {
    if (error) toast.error("Database error occurred");
  }, [error]);

  /** Stores a record the dialog tested; the dialog closes whatever happens here. */
  const saveConnection = useCallback(
    async (record: DialogRecord, closeDialog: () => void) => {
      const edit = editingRef.current;
      if (hasDuplicate(listRef.current, record.username, record.ipAddress, edit ? edit.id : undefined)) {
        toast.error(DUPLICATE_TEXT);
        return;
      }
      const stored = { ...record, id: edit ? edit.id : Date.now(), lastConnected: new Date().toISOString() } as SavedConnection;
      try {
        await put(CONNECTIONS_STORE, stored);
      } catch (e) {
        console.error("Saving the connection failed:", e);
        toast.error(`Failed to ${edit ? "update" : "add"} connection`);
        return;
      }
      setConnections((list) => (edit ? list.map((c) => (c.id === edit.id ? stored : c)) : [...list, stored]));
      closeDialog();
      setEditing(null);
      toast.success(`Connection ${edit ? "updated" : "added"} successfully!`);
    },
    [put],
  );

  const deleteServer = useCallback(
    async (id: SavedConnection["id"]) => {
      try {
        await remove(CONNECTIONS_STORE, id);
      } catch (e) {
        console.error("Deleting the connection failed:", e);
        toast.error("Failed to delete connection");
        return;
      }
      setConnections((list) => list.filter((c) => c.id !== id));
      toast.success("Connection deleted successfully!");
    },
    [remove],
  );

  const exportServers = useCallback(async () => {
    console.log("[Export] Starting export flow...");
    try {
      const records = await getAll(CONNECTIONS_STORE);
      if (!records || records.length === 0) {
        console.log("[Export] No servers to export.");
        toast.error("No servers to export.");
        return;
      }
      const data = serializeBackup(records);
      console.log("[Export] Opening native save dialog...");
      const path = await saveDialog({ filters: JSON_FILTER, defaultPath: backupFileName() });
      console.log("[Export] Native save dialog returned path:", path);
      if (!path) {
        console.log("[Export] User cancelled the dialog.");
        return;
      }
      console.log("[Export] Writing file to:", path);
      await commands.export_data_to_file({ path, data });
      console.log("[Export] Export complete!");
      toast.success("Servers exported successfully!");
    } catch (e) {
      console.error("[Export] Export failed with error:", e);
      toast.error(`Failed to export: ${failureText(e)}`);
    }
  }, [getAll]);

  const importServers = useCallback(async () => {
    console.log("[Import] Starting import flow...");
    let path: string | null;
    try {
      path = await openDialog({ multiple: false, filters: JSON_FILTER });
    } catch (e) {
      console.error("Import error:", e);
      toast.error(`Failed to import servers: ${failureText(e)}`);
      return;
    }
    console.log("[Import] Native open dialog returned path:", path);
    if (!path) {
      console.log("[Import] User cancelled the dialog.");
      return;
    }
    try {
      console.log("[Import] Reading file from:", path);
      const text = await commands.read_data_from_file({ path });
      console.log("[Import] File read successfully. Parsing JSON...");
      const entries = parseBackup(text);
      const existing = ((await getAll<SavedConnection>(CONNECTIONS_STORE)) ?? []) as SavedConnection[];
      const added: SavedConnection[] = [];
      let skipped = 0;
      // The comparison list does not grow: the same new server twice in a file is added twice.
      // Entries stored before a failure show up on the next load.
      for (const entry of entries) {
        if (isImportDuplicate(existing, entry)) {
          skipped++;
          continue;
        }
        const record = { ...(entry as object), id: importId() } as SavedConnection;
        await put(CONNECTIONS_STORE, record);
        added.push(record);
      }
      setConnections([...existing, ...added]);
      toast.success(`Import complete! Added ${added.length} new servers. (${skipped} duplicates skipped)`);
    } catch (e) {
      console.error("Import error:", e);
      toast.error(`Failed to import servers: ${failureText(e)}`);
    }
  }, [getAll, put]);

  return {
    connections,
    isLoading,
    editing,
    setEditing,
    saveConnection,
    deleteServer,
    exportServers,
    importServers,
  };
}
