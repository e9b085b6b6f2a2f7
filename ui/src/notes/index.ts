// What the notes offer the other areas.

// Used by the editor.
export { DocPages } from "./DocPages";
