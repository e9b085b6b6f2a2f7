// The board editor arrives in a chunk of its own the first time a board is
// shown; until then its place is an empty board area of the same size.
import { lazy, Suspense } from "react";
import type { CanvasEditorProps } from "./CanvasEditor";

const Editor = lazy(() => import("./CanvasEditor").then((m) => ({ default: m.CanvasEditor })));

export const loadCanvasEditor = () => import("./CanvasEditor");

export function LazyCanvasEditor(props: CanvasEditorProps) {
  return (
    <Suspense fallback={<div className="cv-editor cv-editor--loading" data-canvas-loading style={{ height: props.height ?? "100%" }} />}>
      <Editor {...props} />
    </Suspense>
  );
}
