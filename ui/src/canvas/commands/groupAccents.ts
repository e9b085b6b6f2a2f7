// The accent colours a group of generation nodes can take; `word` is the
// dictionary key of the colour's name.
export const GROUP_ACCENTS: readonly { color: string; word: string }[] = [
  { color: "#F2A33C", word: "menu.accent_amber" },
  { color: "#4C9AFF", word: "menu.accent_blue" },
  { color: "#3FB950", word: "menu.accent_green" },
  { color: "#A371F7", word: "menu.accent_violet" },
  { color: "#F778BA", word: "menu.accent_pink" },
  { color: "#8B949E", word: "menu.accent_grey" },
];
