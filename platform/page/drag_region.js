// Elements carrying the drag-region attribute move the window when pressed
// and toggle maximisation on a double click. Only the pressed element itself
// counts, not its ancestors.
(() => {
  'use strict';
  const ipc = window.__TESSARON_IPC__;
  if (!ipc) return;
  const ATTRIBUTE = 'data-drag-region';
  document.addEventListener('mousedown', (e) => {
    const t = e.target;
    if (!t || typeof t.hasAttribute !== 'function' || !t.hasAttribute(ATTRIBUTE)) return;
    if (t.getAttribute(ATTRIBUTE) === 'false') return;
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    ipc.invoke(cmd).catch(() => {});
  });
})();
