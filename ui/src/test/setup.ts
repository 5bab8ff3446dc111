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
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
afterEach(() => cleanup());

// findBy* and waitFor give up after 1 s unless told otherwise, which a busy two-core machine
// overruns; a deadline only costs time when a test fails.
configure({ asyncUtilTimeout: 15000 });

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
