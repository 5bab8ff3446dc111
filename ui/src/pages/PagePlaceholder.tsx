import { GlassContainer } from "../components/GlassContainer";

/** Stands in for a page that is not part of this build yet. */
export function PagePlaceholder({ title }: { title: string }) {
  return (
    <div className="tw-p-8" data-page-placeholder={title}>
      <GlassContainer className="tw-mx-auto tw-max-w-3xl">
        <h1 className="tw-m-0 tw-text-2xl tw-font-semibold tw-text-white">{title}</h1>
        <p className="tw-mb-0 tw-mt-2 tw-text-white/60">This page is not part of this build yet.</p>
      </GlassContainer>
    </div>
  );
}
