// Page helpers shared by the AI end-to-end tests: DOM clicks on kit controls
// and direct reads and writes of the page's IndexedDB database.

import { waitFor } from '../../lib/harness.mjs';

const DB = 'Morbrook';
const DB_VERSION = 6;
const STORES = { connections: 'id', aiCredentials: 'id', aiChatHistory: 'instanceId', sequences: 'id', my_addons: 'id' };

// Opens the database in the page, creating it the way the app does when the
// page has not done so yet. `DB_OPEN` is pasted into page scripts.
const DB_OPEN = `
  const openDb = () => new Promise((res, rej) => {
    const r = indexedDB.open(${JSON.stringify(DB)}, ${DB_VERSION});
    r.onupgradeneeded = () => {
      for (const [name, keyPath] of Object.entries(${JSON.stringify(STORES)}))
        if (!r.result.objectStoreNames.contains(name)) r.result.createObjectStore(name, { keyPath });
    };
    r.onsuccess = () => res(r.result);
    r.onerror = () => rej(String(r.error));
  });`;

/** Every record of `store`. */
export async function readStore(driver, store) {
  const r = await driver.run(`${DB_OPEN}
    const db = await openDb();
    try {
      return await new Promise((res, rej) => { const q = db.transaction(args[0]).objectStore(args[0]).getAll(); q.onsuccess = () => res(q.result); q.onerror = () => rej(String(q.error)); });
    } finally { db.close(); }`, [store]);
  if (r.thrown) throw new Error(`reading ${store}: ${r.thrown}`);
  return r.ok;
}

/** Puts `records` into `store`. */
export async function putRecords(driver, store, records) {
  const r = await driver.run(`${DB_OPEN}
    const db = await openDb();
    try {
      await new Promise((res, rej) => {
        const tx = db.transaction(args[0], 'readwrite');
        for (const rec of args[1]) tx.objectStore(args[0]).put(rec);
        tx.oncomplete = () => res();
        tx.onerror = () => rej(String(tx.error));
      });
    } finally { db.close(); }`, [store, records]);
  if (r.thrown) throw new Error(`writing ${store}: ${r.thrown}`);
}

/** Calls a core command through the page channel; throws the rejection text. */
export async function invoke(driver, name, args = {}) {
  const r = await driver.run('return await window.__TESSARON_IPC__.invoke(args[0], args[1]);', [name, args]);
  if (r.thrown !== undefined) throw new Error(`${name}: ${r.thrown}`);
  return r.ok;
}

// Clicks the visible element matching `css` whose text is `text` (a DOM click:
// pop-ups animate in, and a pointer click computed mid-animation can miss).
export async function clickText(driver, css, text, ms = 15000) {
  await waitFor(`${css} "${text}"`, () => driver.exec(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length && e.textContent.trim() === arguments[1]);
     if (!el) return false;
     el.click();
     return true;`, [css, text]), ms);
}

// Opens a kit select (it listens for mousedown on its selector box) and clicks
// an option. The select ignores mousedown while it is disabled (the model list
// is still on its way), so it is opened once it is enabled and not open yet;
// the dropdown animates in, so the option is picked once it is laid out.
export async function chooseOption(driver, selectCss, title) {
  await waitFor(`option ${title}`, () => driver.exec(
    `const o = [...document.querySelectorAll('.ant-select-item-option')].find((e) => e.getAttribute('title') === arguments[1] && e.getClientRects().length);
     if (o) { o.click(); return true; }
     const select = document.querySelector(arguments[0])?.closest('.ant-select');
     if (select && !select.classList.contains('ant-select-open') && !select.classList.contains('ant-select-disabled'))
       select.querySelector('.ant-select-selector').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
     return false;`, [selectCss, title]));
}

/** Types `text` into the element (WebDriver keys, so the page's handlers see real input). */
export const typeInto = (driver, element, text) =>
  driver.request('POST', driver.s(`/element/${element}/value`), { text });
