// English texts of the tabs of a task or note.
import type { objectTabsRu } from "./objectTabs.ru";

export const objectTabsEn: Record<keyof typeof objectTabsRu, string> = {
  "task.tab.notes_n": "Notes · {v0}",
  "task.tab.files": "Files",
  "tabs.tip": "Drag to reorder · double-click to rename · right-click for the menu",
  "common.rename": "Rename",
  "task.tab.add": "Add a tab",
  "task.tab.new_canvas": "Canvas",
  "task.tab.new_files": "Files",
  "task.tab.paste": "Paste the copied tab",
  "canvas.delete_q": "Delete the canvas “",
  "canvas.delete_q2": "”? It will stay in the Trash for",
  "canvas.delete_q3": "days — you can bring it back from Settings.",
  "page.delete_q": "Delete the page “",
  "page.delete_q2": "”? Its content and sub-pages will be gone.",
  "page.tree.title": "Pages",
  "page.tree.hide": "Hide the page list",
  "page.tree.show": "Show the page list",
  "page.not_found": "Page not found.",
  "task.open_canvas": "Open in Canvas ↗",
  "task.open_canvas.tip": "Open this canvas in the Canvas workspace — with the outliner, inspector and rulers",
  "task.open_notes": "Open in Notes ↗",
  "task.open_notes.tip": "Open this page in the Notes workspace — with the page tree on the left",
} as const;
