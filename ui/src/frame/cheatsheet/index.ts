export { CheatSheet, type CheatSheetProps } from "./CheatSheet";
export { sheetGroups, filterGroups, CHEAT_LINKS, type CheatArea, type CheatGroup, type CheatRow } from "./contents";
export { keyCaps } from "./keycaps";
export { OPEN_CHEATS_EVENT, opensQuickAdd, shouldToggleCheats } from "./opening";
