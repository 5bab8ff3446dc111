import type { MouseEvent } from "react";
import { Button, Popconfirm, Tooltip } from "antd";
import { CloudServerOutlined, DeleteOutlined, EditOutlined, LoginOutlined } from "@ant-design/icons";
import type { SavedConnection } from "../../store/schema";
import { shownText } from "./servers";

export interface ConnectionCardProps {
  connection: SavedConnection;
  onConnect: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

const stop = (e?: MouseEvent) => e?.stopPropagation();

/** One saved server. Every text comes from the record and is shown as text only. */
export function ConnectionCard({ connection, onConnect, onEdit, onDelete }: ConnectionCardProps) {
  const title = shownText(connection.serverName) || shownText(connection.ipAddress);
  const last = typeof connection.lastConnected === "string" && connection.lastConnected ? connection.lastConnected : null;
  return (
    <div className="glass-card tw-flex tw-flex-col tw-gap-3 tw-p-5" data-testid="connection-card" data-id={String(connection.id)}>
      <div className="tw-flex tw-items-start tw-justify-between tw-gap-3">
        <div className="tw-flex tw-min-w-0 tw-items-center tw-gap-3">
          <div className="tw-flex tw-h-10 tw-w-10 tw-shrink-0 tw-items-center tw-justify-center tw-rounded-lg tw-bg-[#35b729]/15 tw-text-lg tw-text-[#35b729]">
            <CloudServerOutlined />
          </div>
          <div className="tw-min-w-0">
            <h3 className="tw-m-0 tw-truncate tw-text-base tw-font-semibold tw-text-white" data-testid="card-title">
              {title}
            </h3>
            <p className="tw-m-0 tw-truncate tw-text-sm tw-text-white/60">
              {shownText(connection.username)}@{shownText(connection.ipAddress)}
            </p>
          </div>
        </div>
        <Tooltip title="Connect">
          <Button
            type="primary"
            shape="circle"
            icon={<LoginOutlined />}
            aria-label="Connect"
            onClick={(e) => {
              stop(e);
              onConnect();
            }}
          />
        </Tooltip>
      </div>
      {last && (
        <p className="tw-m-0 tw-text-xs tw-text-white/50">Last connected: {new Date(last).toLocaleString()}</p>
      )}
      <div className="tw-flex tw-justify-end tw-gap-2">
        <Button
          size="small"
          icon={<EditOutlined />}
          aria-label="Edit"
          onClick={(e) => {
            stop(e);
            onEdit();
          }}
        />
        <Popconfirm
          title="Are you sure to delete this connection?"
          okText="Yes"
          cancelText="No"
          onConfirm={(e) => {
            stop(e);
            onDelete();
          }}
          onCancel={(e) => stop(e)}
        >
          <Button size="small" danger icon={<DeleteOutlined />} aria-label="Delete" onClick={stop} />
        </Popconfirm>
      </div>
    </div>
  );
}
