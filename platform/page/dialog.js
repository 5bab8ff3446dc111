// Replaces alert and confirm with native dialogs. confirm answers a Promise.
(() => {
  'use strict';
  const ipc = window.__TESSARON_IPC__;
  if (!ipc) return;
  window.alert = (message) => {
    ipc.invoke('plugin:dialog|message', { message: String(message) }).catch(() => {});
  };
  window.confirm = async (message) => await ipc.invoke('plugin:dialog|confirm', { message: String(message) });
})();
