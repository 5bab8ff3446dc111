// Where the local add-on service listens. A fixed loopback address chosen at
// build time: nothing a page receives can point the editor elsewhere.
export const LOCAL_ADDON_API_BASE = "http://127.0.0.1:41731";
