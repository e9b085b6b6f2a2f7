// What frame offers the areas: notices, dialogs, menus and pickers, sounds,
// the tab and page calls, the title bar and the empty state of an area, and
// for their convenience the toast, notice and hotkey channels that live in
// core (the engine takes those from core). Nothing exported here may import
// an area, or the areas that use it would form a circle with frame.
export * from "./notices";
export * from "./notices/Modal";
export * from "./notices/confirm";
export * from "./notices/ConfirmDialog";
export * from "./notices/PictureViewer";
export * from "../core/hotkeys";
export * from "./menus/Popover";
export * from "./menus/ContextMenu";
export * from "./menus/KeyCap";
export * from "./menus/MenuPopover";
export * from "./menus/floating";
export * from "./menus/ColourPopover";
export * from "./sounds";
export * from "./WindowedList";
export * from "./icons";
export * from "./boardCursors";
export * from "./notify/notifications";
export * from "./gates/dropPaths";
export * from "./gates/outsideDrop";
export * from "./gates/pageDrag";
export * from "./gates/openProject";
export * from "./root/tabs";
export * from "./root/areas";
export * from "./root/adapterNotice";
export * from "./root/shellHeader";
export * from "./cheatsheet/opening";
export * from "./quickadd";
export * from "./pickers/DatePicker";
export * from "./pickers/TimePicker";
export * from "./pickers/TaskPicker";
export * from "./pickers/anchorRect";
export * from "./root/TabStrip";
export * from "./root/pageCallbacks";
export * from "./root/boardReviews";
export * from "./root/unitAreas";
export * from "./root/usePageCallbacks";
export * from "./titlebar";
export * from "./areas/AreaEmpty";
