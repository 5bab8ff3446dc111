import type { ReactNode } from "react";
import { Badge, Button, Card, Popconfirm, Tag, Tooltip } from "antd";
import { DeleteOutlined, EditOutlined, EyeOutlined, SendOutlined, StopOutlined } from "@ant-design/icons";
import { ACCENT } from "../../app/theme";
import { CARD_STATUS, asText, asTextList, cardActions, cardDescription, knownStatus, type AddonRecord, type CardAction } from "./addons";

export interface AddonCardProps {
  addon: AddonRecord;
  isMyAddon?: boolean;
  onEdit?: (addon: AddonRecord) => void;
  onDelete?: (addon: AddonRecord) => void;
  onSubmit?: (addon: AddonRecord) => void;
  onView?: (addon: AddonRecord) => void;
  onUnpublish?: (addon: AddonRecord) => void;
}

function Confirmed({ title, description, onYes, children }: { title: string; description: string; onYes: () => void; children: ReactNode }) {
  return (
    <Popconfirm title={title} description={description} okText="Yes" cancelText="No" onConfirm={onYes}>
      {children}
    </Popconfirm>
  );
}

export function AddonCard({ addon, isMyAddon = false, onEdit, onDelete, onSubmit, onView, onUnpublish }: AddonCardProps) {
  const title = asText(addon.title);
  const status = knownStatus(addon.status);
  const ribbon = status ? CARD_STATUS[status] : null;

  const button = (action: CardAction): ReactNode => {
    switch (action) {
      case "edit":
        return (
          <Tooltip key={action} title="Edit add-on">
            <Button type="text" aria-label="Edit add-on" icon={<EditOutlined />} onClick={() => onEdit?.(addon)} />
          </Tooltip>
        );
      case "submit":
        return (
          <Confirmed key={action} title="Submit for review?" description="This will submit the add-on for approval." onYes={() => onSubmit?.(addon)}>
            <Tooltip title="Submit for review">
              <Button type="text" aria-label="Submit for review" icon={<SendOutlined />} />
            </Tooltip>
          </Confirmed>
        );
      case "unpublish":
        return (
          <Confirmed key={action} title="Unpublish this add-on?" description="This will move it back to draft status." onYes={() => onUnpublish?.(addon)}>
            <Tooltip title="Unpublish add-on">
              <Button type="text" aria-label="Unpublish add-on" icon={<StopOutlined style={{ color: "orange" }} />} />
            </Tooltip>
          </Confirmed>
        );
      case "delete":
        return (
          <Confirmed key={action} title="Delete this add-on?" description="This action cannot be undone." onYes={() => onDelete?.(addon)}>
            <Tooltip title="Delete add-on">
              <Button type="text" danger aria-label="Delete add-on" icon={<DeleteOutlined />} />
            </Tooltip>
          </Confirmed>
        );
      case "view":
        return (
          <Tooltip key={action} title="View details">
            <Button type="text" aria-label="View details" icon={<EyeOutlined />} onClick={() => onView?.(addon)} />
          </Tooltip>
        );
    }
  };

  const card = (
    <Card className="glass-card" style={{ height: 180 }} styles={{ body: { height: "100%", display: "flex", flexDirection: "column", padding: 16 } }} data-addon-card={asText(addon.id)}>
      <Tooltip title={title} placement="topLeft">
        <div className="tw-truncate tw-font-bold tw-text-white" data-addon-title>
          {title}
        </div>
      </Tooltip>
      <div className="tw-mt-1 tw-flex tw-flex-wrap tw-gap-1">
        {asTextList(addon.supportedOs).map((os, i) => (
          <Tag key={i} color="blue">
            {os}
          </Tag>
        ))}
      </div>
      <div className="tw-mt-2 tw-truncate tw-text-xs tw-text-gray-400" data-addon-description>
        {cardDescription(addon.description)}
      </div>
      <div className="tw-mt-auto tw-flex tw-gap-1" data-addon-actions>
        {cardActions(addon.status, isMyAddon).map(button)}
      </div>
    </Card>
  );

  if (!isMyAddon) return card;
  return (
    <Badge.Ribbon
      text={ribbon ? <span style={{ color: ribbon.color, fontWeight: 500 }}>{ribbon.label}</span> : ""}
      color={ribbon ? ribbon.background : ACCENT}
    >
      {card}
    </Badge.Ribbon>
  );
}
