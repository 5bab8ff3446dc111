// The interface shows the application's own mark: the favicon is the
// application icon file and the header logo its 128 px image, so the window
// icon (decoded from that file's first image) and the page's favicon agree.
// The mark itself is drawn by scripts/make_icons.py at the repository root.
import { copyFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const icons = join(here, "../../apps/desktop/icons");
copyFileSync(join(icons, "icon.ico"), join(here, "../src/assets/favicon.ico"));
copyFileSync(join(icons, "128x128.png"), join(here, "../src/assets/logo.png"));
console.log("copied src/assets/logo.png and src/assets/favicon.ico from apps/desktop/icons");
