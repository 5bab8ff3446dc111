// Opens target=_blank links to web, mail and phone addresses with the
// desktop's handler instead of navigating the view.
(() => {
  'use strict';
  const ipc = window.__TESSARON_IPC__;
  if (!ipc) return;
  function onClick(e) {
    let el = e.target;
    while (el && !(el.matches && el.matches('a'))) el = el.parentElement;
    if (!el) return;
    const href = el.href;
    if (typeof href !== 'string' || href === '') return;
    const allowed = ['http://', 'https://', 'mailto:', 'tel:'].some((p) => href.startsWith(p));
    if (!allowed || el.target !== '_blank') return;
    e.preventDefault();
    ipc.invoke('plugin:shell|open', { path: href }).catch(() => {});
  }
  function install() {
    document.body.addEventListener('click', onClick);
  }
  if (document.readyState === 'interactive' || document.readyState === 'complete') {
    install();
  } else {
    document.addEventListener('DOMContentLoaded', install, true);
  }
})();
