export { Palette, openPalette, paletteIsOpen, togglePalette, OPEN_PALETTE_EVENT, type PaletteProps } from "./Palette";
export { buildSections, TABS, type PaletteContext, type PaletteActions, type PaletteRow, type PaletteSection, type PaletteTab } from "./sections";
export { searchCommands, findEverywhere, type SearchItem, type SearchDoc } from "./search";
export { scoreMatch } from "./score";
export { COMMANDS, VIEW_OF } from "./catalogue";
export { placeText, searchSettings } from "../../settings";
