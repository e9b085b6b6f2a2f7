// What the other areas and the frame use of the notes area.
export { DocPages } from "./DocPages";
export { PageTree } from "./PageTree";
export { LazyPageEditor } from "./editor/LazyPageEditor";
export { openPage, registerPageOpener } from "./editor/pageOpener";
export { uploadForOwner } from "./editor/uploadForOwner";
export { pageDragInfo } from "./pageDrag";
// The area itself arrives on its first use, not with this entry.
export const loadNotesArea = () => import("./NotesArea");
export { provideCanvasRender, type CanvasRender } from "./blocks/canvasRender";
