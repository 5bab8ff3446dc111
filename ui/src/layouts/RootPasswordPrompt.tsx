import { Input, Modal } from "antd";

interface Props {
  open: boolean;
  password: string;
  onPasswordChange: (value: string) => void;
  onConfirm: () => void;
  onCancel: () => void;
  busy: boolean;
}

/** Asks for the sudo password when Root Access is switched on. The text stays in memory only. */
export function RootPasswordPrompt({ open, password, onPasswordChange, onConfirm, onCancel, busy }: Props) {
  return (
    <Modal
      open={open}
      title={<span className="tw-text-white">Enter password for Root User</span>}
      onOk={onConfirm}
      onCancel={onCancel}
      okText="Confirm"
      confirmLoading={busy}
      destroyOnHidden
      centered
    >
      <Input.Password
        autoFocus
        value={password}
        onChange={(e) => onPasswordChange(e.target.value)}
        onPressEnter={onConfirm}
        placeholder="Enter SSH password"
        autoComplete="off"
        className="glass-input tw-bg-black/20 tw-text-white"
      />
    </Modal>
  );
}
