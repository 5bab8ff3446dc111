import type { ReactNode } from "react";
import { Modal as KitModal } from "antd";

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title?: ReactNode;
  children?: ReactNode;
}

/**
 * Opaque: the web view does not paint backdrop blur, so a translucent dialog
 * shows the page's text through its fields. The style sheet's dialog rule
 * sets the same colour for every dialog of the kit.
 */
export const DIALOG_BACKGROUND = "#0e0e0e";

/** The window less the dialog's header, its paddings and a margin above and below. */
const BODY_MAX_HEIGHT = "calc(100vh - 140px)";

/**
 * The centred glass dialog without footer. The close icon, a click on the mask
 * and Escape call `onClose`; the dialog closes when the caller clears `isOpen`.
 * Hidden, it keeps its content mounted, so what was typed is there at the next
 * opening; a dialog that must open fresh resets itself when `isOpen` turns on.
 * Its body never grows past the window: it scrolls inside instead.
 */
export function Modal({ isOpen, onClose, title, children }: ModalProps) {
  return (
    <KitModal
      open={isOpen}
      onCancel={onClose}
      title={title}
      footer={null}
      centered
      className="!tw-rounded-2xl tw-overflow-hidden"
      styles={{
        mask: { backdropFilter: "blur(8px)", WebkitBackdropFilter: "blur(8px)", background: "rgba(255, 255, 255, 0.1)" },
        content: {
          background: DIALOG_BACKGROUND,
          backdropFilter: "blur(20px)",
          WebkitBackdropFilter: "blur(20px)",
          borderRadius: "1rem",
          border: "1px solid rgba(255, 255, 255, 0.1)",
          boxShadow: "0 8px 32px rgba(0, 0, 0, 0.3)",
        },
        header: { background: "transparent", borderBottom: "none", paddingBottom: 0 },
        body: { padding: "24px", maxHeight: BODY_MAX_HEIGHT, overflowY: "auto" },
      }}
    >
      {children}
    </KitModal>
  );
}
