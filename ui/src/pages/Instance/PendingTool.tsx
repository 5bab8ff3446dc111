/** Stands in the tab of a server tool that this build does not include. */
export function PendingTool({ name }: { name: string }) {
  return (
    <div className="glass-empty-state tw-gap-2">
      <span className="tw-text-lg tw-font-semibold tw-text-white">{name}</span>
      <span className="tw-text-white/60">This tool is not available in this build.</span>
    </div>
  );
}
