// Shown while a page's script loads the first time its route renders.
import type { CSSProperties } from "react";

const SHIMMER_CSS = `
@keyframes ts-shimmer {
  0% { background-position: -400px 0; }
  100% { background-position: 400px 0; }
}
.ts-shimmer {
  background: linear-gradient(90deg, rgba(255,255,255,.04) 0%, rgba(255,255,255,.10) 40%, rgba(255,255,255,.04) 80%);
  background-size: 800px 100%;
  animation: ts-shimmer 1.6s ease-in-out infinite;
  border-radius: 8px;
}`;

function ShimmerStyle() {
  return <style>{SHIMMER_CSS}</style>;
}

type Size = number | string;

export function ShimmerBlock({
  w,
  h,
  className = "",
  style,
}: {
  w: Size;
  h: Size;
  className?: string;
  style?: CSSProperties;
}) {
  return <div className={("ts-shimmer " + className).trim()} style={{ width: w, height: h, ...style }} />;
}

/** A whole number in [min, max], new on every call. */
export function randomBetween(min: number, max: number): number {
  return Math.floor(min + Math.random() * (max - min + 1));
}

const CARD = "tw-rounded-2xl tw-border tw-border-white/[0.07] tw-bg-white/[0.025] tw-p-5";

export function HomeSkeleton() {
  return (
    <div className="tw-min-h-screen tw-bg-[#0a0a0a]" data-skeleton="home">
      <ShimmerStyle />
      <div className="tw-mx-auto tw-max-w-[90rem] tw-p-8">
        <div className="tw-mb-8 tw-flex tw-items-center tw-justify-between">
          <div className="tw-flex tw-items-center tw-gap-3">
            <ShimmerBlock w={48} h={48} className="tw-rounded-xl" />
            <ShimmerBlock w={140} h={32} />
          </div>
          <div className="tw-flex tw-items-center tw-gap-3">
            <ShimmerBlock w={256} h={40} className="tw-rounded-xl" />
            <ShimmerBlock w={110} h={40} className="tw-rounded-xl" />
            <ShimmerBlock w={40} h={40} className="tw-rounded-xl" />
            <ShimmerBlock w={40} h={40} className="tw-rounded-xl" />
          </div>
        </div>
        <div className="tw-mt-4 tw-grid tw-grid-cols-1 tw-gap-4 md:tw-grid-cols-2 lg:tw-grid-cols-3 2xl:tw-grid-cols-4">
          {Array.from({ length: 6 }, (_, i) => (
            <div key={i} className={`${CARD} tw-flex tw-min-h-[140px] tw-flex-col tw-justify-between`}>
              <div className="tw-flex tw-items-start tw-justify-between">
                <div className="tw-flex tw-flex-col tw-gap-2">
                  <ShimmerBlock w={130} h={18} />
                  <ShimmerBlock w={100} h={13} />
                </div>
                <ShimmerBlock w={32} h={32} className="tw-rounded-full" />
              </div>
              <div className="tw-mt-4 tw-flex tw-justify-between tw-border-t tw-border-white/[0.07] tw-pt-3">
                <ShimmerBlock w={28} h={28} />
                <ShimmerBlock w={28} h={28} />
              </div>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

const TAB_WIDTHS = [80, 70, 90, 65, 85, 75, 80];

export function InstanceSkeleton() {
  return (
    <div className="tw-flex tw-h-screen tw-flex-col tw-overflow-hidden tw-bg-[#0a0a0a]" data-skeleton="instance">
      <ShimmerStyle />
      <div className="tw-flex tw-h-[58px] tw-shrink-0 tw-items-center tw-justify-between tw-border-b tw-border-white/[0.08] tw-px-4">
        <div className="tw-flex tw-items-center tw-gap-3">
          <ShimmerBlock w={36} h={36} className="tw-rounded-full" />
          <div className="tw-flex tw-flex-col tw-gap-1">
            <ShimmerBlock w={120} h={16} />
            <ShimmerBlock w={90} h={12} />
          </div>
        </div>
        <div className="tw-flex tw-items-center tw-gap-3">
          <ShimmerBlock w={80} h={32} />
          <ShimmerBlock w={32} h={32} />
        </div>
      </div>
      <div className="tw-flex tw-h-[46px] tw-shrink-0 tw-items-center tw-gap-1 tw-border-b tw-border-white/[0.07] tw-px-4">
        {TAB_WIDTHS.map((w, i) => (
          <ShimmerBlock key={i} w={w} h={28} className="tw-mr-1 tw-rounded-md" />
        ))}
      </div>
      <div className="tw-flex tw-min-h-0 tw-flex-1 tw-flex-col tw-p-4">
        <div className="tw-mb-4 tw-flex tw-justify-between">
          <div className="tw-flex tw-gap-2">
            <ShimmerBlock w={90} h={34} />
            <ShimmerBlock w={90} h={34} />
            <ShimmerBlock w={200} h={34} />
          </div>
          <div className="tw-flex tw-gap-2">
            <ShimmerBlock w={70} h={34} />
            <ShimmerBlock w={34} h={34} />
          </div>
        </div>
        <div className="tw-min-h-0 tw-flex-1 tw-overflow-hidden tw-rounded-xl tw-border tw-border-white/[0.06] tw-bg-white/[0.02]">
          <div className="tw-flex tw-items-center tw-gap-3 tw-border-b tw-border-white/[0.06] tw-px-4 tw-py-3">
            <ShimmerBlock w={16} h={16} />
            <ShimmerBlock w={180} h={14} />
            <ShimmerBlock w="auto" h={14} className="tw-flex-1" />
            <ShimmerBlock w={60} h={14} />
            <ShimmerBlock w={80} h={14} />
          </div>
          {Array.from({ length: 10 }, (_, i) => (
            <div key={i} className="tw-flex tw-items-center tw-gap-3 tw-px-4 tw-py-2" data-skeleton="file-row">
              <ShimmerBlock w={16} h={16} />
              <ShimmerBlock w={20} h={20} />
              <ShimmerBlock w={randomBetween(100, 220)} h={14} />
              <div className="tw-ml-auto tw-flex tw-gap-3">
                <ShimmerBlock w={55} h={13} />
                <ShimmerBlock w={70} h={13} />
              </div>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

export function GenericPageSkeleton() {
  return (
    <div className="tw-min-h-screen tw-bg-[#0a0a0a] tw-p-8" data-skeleton="generic">
      <ShimmerStyle />
      <div className="tw-mb-6 tw-flex tw-items-center tw-justify-between">
        <div className="tw-flex tw-flex-col tw-gap-2">
          <ShimmerBlock w={180} h={30} />
          <ShimmerBlock w={260} h={14} />
        </div>
        <ShimmerBlock w={130} h={40} />
      </div>
      <div className="tw-mb-6 tw-flex tw-gap-3">
        <ShimmerBlock w={280} h={40} />
        <ShimmerBlock w={120} h={40} />
        <ShimmerBlock w={120} h={40} />
      </div>
      <div className="tw-grid tw-grid-cols-1 tw-gap-4 md:tw-grid-cols-2 lg:tw-grid-cols-3">
        {Array.from({ length: 6 }, (_, i) => (
          <div key={i} className={CARD}>
            <div className="tw-mb-3 tw-flex tw-items-center tw-justify-between">
              <ShimmerBlock w={140} h={18} />
              <ShimmerBlock w={24} h={24} className="tw-rounded-full" />
            </div>
            <ShimmerBlock w="90%" h={13} className="tw-mb-2" />
            <ShimmerBlock w="60%" h={13} className="tw-mb-4" />
            <div className="tw-flex tw-gap-2">
              <ShimmerBlock w={80} h={30} />
              <ShimmerBlock w={80} h={30} />
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
