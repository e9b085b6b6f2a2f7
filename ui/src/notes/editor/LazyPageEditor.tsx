// The page editor as a chunk of its own. The notes area asks for it as soon
// as it shows, so that the first page opened there does not wait for the
// chunk (about a megabyte to fetch, parse and run) after the click.
import { lazy, Suspense } from "react";
import { loadOnce } from "../../core/loadOnce";
import type { PageEditorProps } from "./PageEditor";

// A failed fetch is forgotten: a later open asks again.
const loadPageEditor = loadOnce(() => import("./PageEditor"));

const PageEditorChunk = lazy(loadPageEditor);

/** Starts fetching the editor's chunk, once; a page opened later finds it ready. */
export function preloadPageEditor(): void {
  loadPageEditor().catch(() => undefined);
}

export function LazyPageEditor(props: PageEditorProps) {
  return (
    <Suspense fallback={<div className="qn-page-editor qn-page-editor--loading" style={{ minHeight: props.minHeight ?? 320 }} data-page-editor-loading />}>
      <PageEditorChunk {...props} />
    </Suspense>
  );
}
