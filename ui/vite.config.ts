import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The built files are embedded into the executable and served from
// tessaron://localhost/, so every reference must be relative.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Everything the page needs ships inside the executable: no font files,
    // and no inlined binaries that would hide an asset from the table.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      output: {
        manualChunks(id: string) {
          if (!id.includes("node_modules")) return undefined;
          if (/node_modules\/(react|react-dom|scheduler|react-router|react-router-dom|@remix-run)\//.test(id)) return "vendor-react";
          if (/node_modules\/(framer-motion|motion-dom|motion-utils)\//.test(id)) return "vendor-motion";
          if (/node_modules\/(antd|@ant-design|rc-[^/]+|@rc-component)\//.test(id)) return "vendor-antd";
          return undefined;
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    passWithNoTests: true,
    // A deadline for slow machines (CI may have two busy cores), not a speed goal: a page test
    // that takes 15 s alone has been seen to need over 40 s beside other work.
    testTimeout: 120000,
  },
});
