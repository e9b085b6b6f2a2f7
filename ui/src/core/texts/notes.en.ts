// Texts of the notes: the page tree, its menu and the page operations.
import type { notesRu } from "./notes.ru";

export const notesEn: Record<keyof typeof notesRu, string> = {
  "page.moving": "page move",
  "redo.done": "Redone: {v0}",
  "redo.nothing": "Nothing to redo",
  "page.child_in": "Nested page inside “{v0}”",
  "page.attach_to": "Attach to a project or task",
  "page.delete_with_children": "Delete the page with its nested pages",
  "page.tree.main_page": "The task's main page — always first; it is neither moved nor deleted",
  "page.tree.menu": "Page actions",
  "page.tree.row_tip": "Double-click to rename. Drag: onto the top or bottom of a row to stand beside it, onto the middle to nest it",
  "page.tree.rename": "Rename",
  "page.tree.up": "Move up",
  "page.tree.down": "Move down",
  "page.tree.out": "Move one level up",
};
