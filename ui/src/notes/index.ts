// Used by the editor.
export { DocPages } from "./DocPages";
