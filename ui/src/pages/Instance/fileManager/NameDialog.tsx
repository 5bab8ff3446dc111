import { Form, Input, Modal } from "antd";

export type NameDialogMode = "createFolder" | "rename";

interface Props {
  open: boolean;
  mode: NameDialogMode;
  initialName: string;
  busy: boolean;
  onSubmit: (name: string) => void;
  onCancel: () => void;
}

/** "New Folder" / "Rename Item": one required name; the page closes it after a success. */
export function NameDialog({ open, mode, initialName, busy, onSubmit, onCancel }: Props) {
  const [form] = Form.useForm<{ name: string }>();
  const rename = mode === "rename";
  return (
    <Modal
      open={open}
      title={rename ? "Rename Item" : "New Folder"}
      onCancel={onCancel}
      onOk={() => form.submit()}
      okButtonProps={{ loading: busy }}
      destroyOnHidden
    >
      <Form
        form={form}
        layout="vertical"
        initialValues={{ name: initialName }}
        onFinish={(v) => onSubmit(v.name)}
        preserve={false}
      >
        <Form.Item
          name="name"
          label={rename ? "New Name" : "Folder Name"}
          rules={[{ required: true, message: "Please input a name!" }]}
        >
          <Input placeholder="Name" autoFocus onKeyDown={(e) => e.stopPropagation()} onPressEnter={() => form.submit()} />
        </Form.Item>
      </Form>
    </Modal>
  );
}
