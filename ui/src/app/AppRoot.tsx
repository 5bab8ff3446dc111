import { App as KitApp, ConfigProvider } from "antd";
import { StyleProvider } from "@ant-design/cssinjs";
import { RouterProvider } from "react-router-dom";
import { Toaster } from "react-hot-toast";
import { ErrorBoundary } from "../components/ErrorBoundary";
import { AppTheme, TOASTER_PROPS } from "./theme";
import { createAppRouter } from "./AppRouter";

const router = createAppRouter();

export function AppRoot() {
  return (
    // The kit's styles go into the cascade layer "antd", above the utility base.
    <StyleProvider layer>
      <ConfigProvider theme={AppTheme}>
        <KitApp>
          <div style={{ height: "100vh", width: "100vw", background: "#0a0a0a" }}>
            <ErrorBoundary>
              <RouterProvider router={router} />
            </ErrorBoundary>
            <Toaster {...TOASTER_PROPS} />
          </div>
        </KitApp>
      </ConfigProvider>
    </StyleProvider>
  );
}
