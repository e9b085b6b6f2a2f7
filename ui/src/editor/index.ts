// What the editor offers frame and the other areas.
export { Editor } from "./Editor";
export type { EditorCallbacks, EditorProps } from "./Editor";
export { makeSource } from "./sources/sourceOf";
export { findEditorPage, pageKey, setSelection, setTime } from "./editorPages";
export { compView, renderNested } from "./export/nested";
