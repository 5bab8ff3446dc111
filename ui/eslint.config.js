import js from "@eslint/js";
import tseslint from "typescript-eslint";

// Blocking browser dialogs freeze the embedded web view; pages use the kit's
// modal or the dialog module, whose confirm returns a Promise.
const noBlockingDialogs = [
  { object: "window", property: "alert", message: "Use a modal or a toast instead of window.alert." },
  { object: "window", property: "confirm", message: "Use the promise-based confirm instead of window.confirm." },
];

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    rules: {
      // Terminal output is full of escape sequences; matching them is the point.
      "no-control-regex": "off",
      "no-restricted-properties": ["error", ...noBlockingDialogs],
      "no-restricted-globals": [
        "error",
        { name: "alert", message: "Use a modal or a toast instead of alert." },
        { name: "confirm", message: "Use the promise-based confirm instead of confirm." },
      ],
    },
  },
);
