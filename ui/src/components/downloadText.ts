// Hands a text to the web view's download handling (the desktop layer asks
// where to save it) as a file of the given name and type.
export function downloadText(name: string, text: string, mime: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mime }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The save dialog may stay open a while; the address must outlive it.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
