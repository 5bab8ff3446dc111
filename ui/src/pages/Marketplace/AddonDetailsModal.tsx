import type { ReactNode } from "react";
import { Button, Descriptions, Tag, Typography } from "antd";
import { Modal } from "../../components/Modal";
import { DETAILS_STATUS, asText, asTextList, formatRelativeAge, isObject, knownStatus, localDateTime, removeCommandsOf, type AddonRecord } from "./addons";

export interface AddonDetailsModalProps {
  addon?: AddonRecord | null;
  isOpen: boolean;
  onClose: () => void;
}

function capitalise(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function CodeBlock({ children }: { children: string }) {
  return (
    <pre className="tw-m-0 tw-mb-1 tw-whitespace-pre-wrap tw-break-all tw-rounded-md tw-bg-black/60 tw-px-3 tw-py-1 tw-font-mono tw-text-xs tw-text-white">
      {children}
    </pre>
  );
}

function DateValue({ value }: { value: unknown }) {
  return (
    <span>
      {localDateTime(value)} <span className="tw-text-gray-400">{formatRelativeAge(value)}</span>
    </span>
  );
}

/** Everything known about one add-on, every field rendered as text. */
export function AddonDetailsModal({ addon, isOpen, onClose }: AddonDetailsModalProps) {
  if (!addon) return null;
  const status = knownStatus(addon.status);
  const rawStatus = asText(addon.status);
  const install = asTextList(addon.installCommands);
  const remove = removeCommandsOf(addon);
  const rows: Array<{ key: string; label: string; children: ReactNode }> = [];

  if (addon.author !== undefined && addon.author !== null) {
    rows.push({ key: "author", label: "Author", children: asText(isObject(addon.author) ? addon.author.name : "") });
  }
  if (addon.checkCommand) {
    rows.push({ key: "check", label: "Check Command", children: <Typography.Text code>{asText(addon.checkCommand)}</Typography.Text> });
  }
  if (install.length > 0) {
    rows.push({ key: "install", label: "Install Commands", children: install.map((c, i) => <CodeBlock key={i}>{c}</CodeBlock>) });
  }
  if (remove.length > 0) {
    rows.push({ key: "remove", label: "Remove Commands", children: remove.map((c, i) => <CodeBlock key={i}>{c}</CodeBlock>) });
  }
  if (addon.importantNotes) {
    rows.push({
      key: "notes",
      label: "Important Notes",
      children: <div style={{ whiteSpace: "pre-wrap" }}>{asText(addon.importantNotes)}</div>,
    });
  }
  if (addon.createdAt) {
    rows.push({ key: "created", label: "Date Created", children: <DateValue value={addon.createdAt} /> });
  }
  if (addon.updatedAt && String(addon.updatedAt) !== String(addon.createdAt)) {
    rows.push({ key: "updated", label: "Last Updated", children: <DateValue value={addon.updatedAt} /> });
  }

  return (
    <Modal isOpen={isOpen} onClose={onClose} title={asText(addon.title)}>
      <div data-addon-details>
        {addon.description != null && addon.description !== "" && <p>{asText(addon.description)}</p>}
        <div className="tw-mb-4 tw-flex tw-flex-wrap tw-gap-1">
          {asTextList(addon.supportedOs).map((os, i) => (
            <Tag key={i} color="blue">
              {capitalise(os)}
            </Tag>
          ))}
          <Tag color={status ? DETAILS_STATUS[status].color : "default"} data-status-tag>
            {status ? DETAILS_STATUS[status].label : rawStatus}
          </Tag>
        </div>
        {rows.length > 0 && <Descriptions bordered column={1} size="small" items={rows} />}
        <div className="tw-mt-4 tw-flex tw-justify-end tw-gap-2">
          <Button onClick={onClose}>Close</Button>
          {status === "approved" && <Button type="primary">Install Add-on</Button>}
        </div>
      </div>
    </Modal>
  );
}
