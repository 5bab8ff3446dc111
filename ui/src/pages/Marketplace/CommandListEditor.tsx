import { Button, Input } from "antd";
import { DeleteOutlined, PlusOutlined } from "@ant-design/icons";

export interface CommandListEditorProps {
  commands: string[];
  onAdd: () => void;
  onRemove: (index: number) => void;
  newCommand: string;
  onNewCommandChange: (text: string) => void;
  placeholder?: string;
}

/** An input that appends commands to a list, and the list with a delete button per row. */
export function CommandListEditor({ commands, onAdd, onRemove, newCommand, onNewCommandChange, placeholder }: CommandListEditorProps) {
  const blank = newCommand.trim() === "";
  return (
    <div className="tw-flex tw-flex-col tw-gap-2">
      <div className="tw-flex tw-gap-2">
        <Input
          className="tw-font-mono"
          value={newCommand}
          placeholder={placeholder}
          onChange={(e) => onNewCommandChange(e.target.value)}
          onPressEnter={(e) => {
            e.preventDefault();
            if (!blank) onAdd();
          }}
        />
        <Button type="primary" icon={<PlusOutlined />} disabled={blank} onClick={onAdd}>
          Add
        </Button>
      </div>
      {commands.length > 0 && (
        <div className="tw-flex tw-max-h-[12rem] tw-flex-col tw-gap-1 tw-overflow-y-auto" data-command-list>
          {commands.map((command, index) => (
            <div
              key={index}
              className="tw-flex tw-items-center tw-justify-between tw-gap-2 tw-rounded-md tw-bg-black/60 tw-px-3 tw-py-1"
            >
              <code className="tw-whitespace-pre-wrap tw-break-all tw-font-mono tw-text-white">{command}</code>
              <Button
                type="text"
                danger
                size="small"
                aria-label="Remove command"
                icon={<DeleteOutlined />}
                onClick={() => onRemove(index)}
              />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
