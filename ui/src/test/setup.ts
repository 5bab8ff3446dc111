// jsdom lacks matchMedia, which the toaster and the kit ask for.
if (typeof window !== "undefined" && !window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}
export {};

// jsdom lacks ResizeObserver, which the kit's switch and dialog use.
if (typeof window !== "undefined" && !("ResizeObserver" in window)) {
  (window as unknown as { ResizeObserver: unknown }).ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

// Unmount what a test rendered (automatic only with vitest globals on).
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
afterEach(() => cleanup());

// The page's socket service announces "connect" 10 ms after it is made; a
// file whose last test ends sooner must not leave that timer to fire once
// jsdom is gone.
import { afterAll } from "vitest";
afterAll(() => {
  const proxy = typeof window !== "undefined" ? window._appSocketProxy : undefined;
  if (proxy?.connectionTimeoutId) {
    clearTimeout(proxy.connectionTimeoutId);
    proxy.connectionTimeoutId = null;
  }
});
