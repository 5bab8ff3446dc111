import type { ReactNode } from "react";

export function GlassContainer({ children, className = "" }: { children?: ReactNode; className?: string }) {
  return <div className={("glass-container " + className).trim()}>{children}</div>;
}
