import type { ReactNode } from "react";
import { Modal as KitModal } from "antd";

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title?: ReactNode;
  children?: ReactNode;
}

/**
 * The centred glass dialog without footer. The close icon, a click on the mask
 * and Escape call `onClose`; the dialog closes when the caller clears `isOpen`.
 */
export function Modal({ isOpen, onClose, title, children }: ModalProps) {
  return (
    <KitModal
      open={isOpen}
      onCancel={onClose}
      title={title}
      footer={null}
      centered
      destroyOnHidden
      className="!tw-rounded-2xl tw-overflow-hidden"
      styles={{
        mask: { backdropFilter: "blur(8px)", WebkitBackdropFilter: "blur(8px)", background: "rgba(255, 255, 255, 0.1)" },
        content: {
          background: "rgba(20, 20, 20, 0.7)",
          backdropFilter: "blur(20px)",
          WebkitBackdropFilter: "blur(20px)",
          borderRadius: "1rem",
          border: "1px solid rgba(255, 255, 255, 0.1)",
          boxShadow: "0 8px 32px rgba(0, 0, 0, 0.3)",
        },
        header: { background: "transparent", borderBottom: "none", paddingBottom: 0 },
        body: { padding: "24px" },
      }}
    >
      {children}
    </KitModal>
  );
}
