// The page editor as a chunk of its own, fetched the first time a page opens.
import { lazy, Suspense } from "react";
import type { PageEditorProps } from "./PageEditor";

const PageEditorChunk = lazy(() => import("./PageEditor"));

export function LazyPageEditor(props: PageEditorProps) {
  return (
    <Suspense fallback={<div className="qn-page-editor qn-page-editor--loading" style={{ minHeight: props.minHeight ?? 320 }} data-page-editor-loading />}>
      <PageEditorChunk {...props} />
    </Suspense>
  );
}
