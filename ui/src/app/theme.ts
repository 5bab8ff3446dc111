import { theme, type ThemeConfig } from "antd";

export const ACCENT = "#35b729";

export const AppTheme: ThemeConfig = {
  token: {
    colorPrimary: ACCENT,
    colorInfo: ACCENT,
    borderRadius: 8,
    boxShadow: "0 8px 32px rgba(0, 0, 0, 0.3)",
    controlOutline: "rgba(53, 183, 41, 0.2)",
    colorBgBase: "#0a0a0a",
  },
  algorithm: theme.darkAlgorithm,
  components: {
    Button: { borderRadius: 12 },
    Card: { borderRadius: 16, colorBgContainer: "transparent", colorBorderSecondary: "rgba(255, 255, 255, 0.1)" },
    Modal: { borderRadius: 16, headerBg: "transparent" },
    Input: { borderRadius: 12, activeBorderColor: ACCENT, hoverBorderColor: ACCENT },
  },
};

/** The toaster: top centre, 4 s unless a toast sets its own time (loading toasts included). */
export const TOASTER_PROPS = {
  position: "top-center" as const,
  toastOptions: {
    duration: 4000,
    className: "!tw-backdrop-blur-md !tw-bg-black/80 !tw-text-white",
    style: { border: "1px solid rgba(255, 255, 255, 0.1)", borderRadius: "12px" },
  },
};
