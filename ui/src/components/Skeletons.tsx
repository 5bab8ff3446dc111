import type { CSSProperties } from "react";

const PULSE = "tw-animate-pulse tw-bg-white/10 tw-rounded";

function cx(...parts: Array<string | undefined | false>): string {
  return parts.filter(Boolean).join(" ");
}

/** A whole number of percent in [min, max], new on every call. */
export function randomPercent(min: number, max: number): string {
  return `${Math.floor(min + Math.random() * (max - min + 1))}%`;
}

export function SkeletonBox({ className, style }: { className?: string; style?: CSSProperties }) {
  return <div className={cx(PULSE, className)} style={style} data-skeleton="box" />;
}

export function SkeletonLine({
  width = "100%",
  height = "1rem",
  className,
}: {
  width?: string;
  height?: string;
  className?: string;
}) {
  return <div className={cx(PULSE, className)} style={{ width, height, minHeight: height }} data-skeleton="line" />;
}

export function SkeletonCircle({ size = 40, className }: { size?: number; className?: string }) {
  return (
    <div
      className={cx(PULSE, "!tw-rounded-full", className)}
      style={{ width: size, height: size, flexShrink: 0 }}
      data-skeleton="circle"
    />
  );
}

export function SkeletonTableRow({ columns = 4 }: { columns?: number }) {
  return (
    <div className="tw-flex tw-gap-4 tw-border-b tw-border-white/5 tw-px-4 tw-py-3" data-skeleton="row">
      {Array.from({ length: columns }, (_, i) => (
        <SkeletonLine key={i} width={i === 0 ? "30%" : randomPercent(10, 30)} height="1rem" className="tw-shrink-0" />
      ))}
    </div>
  );
}

const HEADER_WIDTHS = ["15%", "20%", "25%", "30%"];

export function SkeletonTable({ rows = 5, columns = 4 }: { rows?: number; columns?: number }) {
  return (
    <div className="tw-overflow-hidden tw-rounded-xl tw-border tw-border-white/10 tw-bg-white/[0.02]" data-skeleton="table">
      <div className="tw-flex tw-gap-4 tw-bg-white/5 tw-px-4 tw-py-3">
        {Array.from({ length: columns }, (_, i) => (
          <SkeletonLine key={i} width={HEADER_WIDTHS[i % HEADER_WIDTHS.length]} height="0.875rem" />
        ))}
      </div>
      {Array.from({ length: rows }, (_, i) => (
        <SkeletonTableRow key={i} columns={columns} />
      ))}
    </div>
  );
}

export function SkeletonStatGrid({ count = 4 }: { count?: number }) {
  return (
    <div className="tw-grid tw-grid-cols-2 tw-gap-4 lg:tw-grid-cols-4" data-skeleton="stats">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="tw-rounded-xl tw-border tw-border-white/10 tw-bg-white/5 tw-p-4">
          <SkeletonLine width="40%" height="0.875rem" className="tw-mb-2" />
          <SkeletonLine width="60%" height="1.5rem" />
        </div>
      ))}
    </div>
  );
}

export function SkeletonCard() {
  return (
    <div className="glass-card tw-p-4" data-skeleton="card">
      <div className="tw-flex tw-items-start tw-gap-3">
        <SkeletonCircle size={48} />
        <div className="tw-flex tw-flex-1 tw-flex-col tw-gap-2">
          <SkeletonLine width="60%" height="1.125rem" />
          <SkeletonLine width="80%" height="0.875rem" />
          <div className="tw-mt-2 tw-flex tw-gap-2">
            <SkeletonBox style={{ width: "4rem", height: "1.5rem" }} />
            <SkeletonBox style={{ width: "4rem", height: "1.5rem" }} />
          </div>
        </div>
      </div>
    </div>
  );
}

export function ContentSkeleton({ title = true, stats = false, table = true }) {
  return (
    <div className="tw-flex tw-flex-col tw-gap-6 tw-p-6" data-skeleton="content">
      {title && (
        <div className="tw-flex tw-items-center tw-justify-between" data-skeleton="title">
          <SkeletonLine width="200px" height="1.75rem" />
          <div className="tw-flex tw-gap-2">
            <SkeletonBox style={{ width: "6rem", height: "2.25rem" }} />
            <SkeletonBox style={{ width: "6rem", height: "2.25rem" }} />
          </div>
        </div>
      )}
      {stats && <SkeletonStatGrid count={4} />}
      {table && <SkeletonTable rows={5} columns={4} />}
    </div>
  );
}

export function CardGridSkeleton({ cardCount = 6 }: { cardCount?: number }) {
  return (
    <div className="tw-flex tw-flex-col tw-gap-6 tw-p-6" data-skeleton="card-grid">
      <div className="tw-flex tw-items-center tw-justify-between">
        <SkeletonLine width="180px" height="1.75rem" />
        <SkeletonBox style={{ width: "8rem", height: "2.5rem" }} />
      </div>
      {cardCount > 0 && (
        <div className="tw-grid tw-grid-cols-1 tw-gap-4 md:tw-grid-cols-2 lg:tw-grid-cols-3">
          {Array.from({ length: cardCount }, (_, i) => (
            <SkeletonCard key={i} />
          ))}
        </div>
      )}
    </div>
  );
}
