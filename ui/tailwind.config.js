/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  prefix: "tw-",
  // Utilities win over the kit's styles and over inline styles.
  important: true,
  darkMode: "media",
  theme: { extend: {} },
  plugins: [],
};
