// The sections a settings page can show, in the window's fixed order. Each
// declares where it lives; a page shows the ones its item's places match.
export interface SectionPlace {
  id: string;
  cat: string;
  tab?: string;
  sub?: string;
  /** Shown on this item alone. */
  item?: string;
  /** Shown only once the version gesture revealed it. */
  hidden?: boolean;
}

/** Built sections only, in page order; an item none of them matches stays out of the menu. */
export const SECTIONS: readonly SectionPlace[] = [
  { id: "mode", cat: "app", tab: "general", sub: "mode" },
  { id: "lang", cat: "app", tab: "general", sub: "lang" },
  { id: "launch", cat: "app", tab: "general", sub: "launch" },
  { id: "spell", cat: "app", tab: "general", sub: "spell" },
  { id: "wizard", cat: "app", tab: "general", sub: "mode", item: "main" },
  { id: "theme", cat: "app", tab: "general", sub: "theme" },
  { id: "scale", cat: "app", tab: "general", sub: "scale" },
  { id: "tips", cat: "app", tab: "general", sub: "tips" },
  { id: "clicks", cat: "workflow", tab: "clicks" },
  { id: "shapes", cat: "app", tab: "canvas" },
  { id: "toolbar", cat: "app", tab: "canvas" },
  { id: "areas", cat: "app", tab: "general", sub: "areas" },
  { id: "views", cat: "app", tab: "general", sub: "views" },
  // No graphics page is in the menu yet; the gesture's own target is the general tab.
  { id: "engineFlags", cat: "app", tab: "general", sub: "mode", item: "main", hidden: true },
  { id: "themeColors", cat: "theme" },
  { id: "hotkeys", cat: "hotkeys" },
  { id: "hours", cat: "workflow", tab: "time" },
  { id: "override", cat: "workflow", tab: "override" },
  { id: "projects", cat: "team", tab: "projects" },
  { id: "people", cat: "team", tab: "people" },
  { id: "statuses", cat: "team", tab: "statuses" },
  { id: "newProjectDir", cat: "storage", tab: "place" },
  { id: "storageRoot", cat: "storage", tab: "place" },
  { id: "sync", cat: "storage", tab: "place" },
  { id: "importRules", cat: "storage", tab: "import" },
  { id: "taskFolders", cat: "storage", tab: "projects" },
  { id: "pageTrash", cat: "storage", tab: "trash" },
  { id: "attachTrash", cat: "storage", tab: "trash" },
  { id: "viewCache", cat: "storage", tab: "cache" },
  { id: "previewMemory", cat: "storage", tab: "cache" },
  { id: "unusedFiles", cat: "storage", tab: "cache" },
  { id: "snapshots", cat: "storage", tab: "backups" },
  { id: "extBackup", cat: "storage", tab: "backups" },
  { id: "unitBackup", cat: "storage", tab: "backups" },
  { id: "transfer", cat: "storage", tab: "transfer" },
  { id: "archive", cat: "data" },
  { id: "data", cat: "data" },
  // Connections and the encoder tool.
  { id: "ffmpeg", cat: "app", tab: "edit" },
  { id: "blender", cat: "app", tab: "three" },
  { id: "assistant", cat: "ai", tab: "assistant" },
  { id: "voice", cat: "ai", tab: "voice" },
  { id: "bridge", cat: "ai", tab: "bridge" },
  { id: "gen", cat: "ai", tab: "gen" },
  { id: "upmodels", cat: "ai", tab: "upmodels" },
  { id: "fxmodels", cat: "ai", tab: "fxmodels" },
  { id: "models", cat: "ai", tab: "models" },
  { id: "figma", cat: "integrations", tab: "figma" },
  { id: "gcal", cat: "integrations", tab: "gcal" },
  { id: "audioDevices", cat: "devices" },
  { id: "account", cat: "account" },
  { id: "documents", cat: "docs" },
  { id: "support", cat: "support" },
  { id: "feedback", cat: "feedback" },
];

/** A place with a sub-id shows that one section; one without shows the tab's sections that have none. */
export function sectionMatches(section: SectionPlace, item: { id: string; places: readonly string[] }): boolean {
  if (section.item !== undefined && section.item !== item.id) return false;
  const path = section.tab ? `${section.cat}/${section.tab}` : section.cat;
  const want = section.sub !== undefined ? `${path}#${section.sub}` : path;
  return item.places.includes(want);
}

export function sectionsOf(
  item: { id: string; places: readonly string[] },
  sections: readonly SectionPlace[] = SECTIONS,
  revealed = false,
): SectionPlace[] {
  return sections.filter((s) => (revealed || !s.hidden) && sectionMatches(s, item));
}
