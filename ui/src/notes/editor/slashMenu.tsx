// The notes' slash menu: the library's items regrouped and renamed, the
// program's own items and the templates, in the program's order.
import { ru } from "@blocknote/core/locales";
import type { ReactElement } from "react";
import { t, type TextKey } from "../../core/texts";
import type { TemplateEntry } from "../pageTemplates";

/** A library item as the library hands it over. */
export interface LibraryItem {
  title: string;
  onItemClick: () => void;
  subtext?: string;
  badge?: string;
  aliases?: string[];
  group?: string;
  icon?: ReactElement;
  [key: string]: unknown;
}

export interface SlashItem {
  title: string;
  subtext?: string;
  badge?: string;
  aliases: string[];
  group: string;
  icon?: ReactElement;
  onItemClick: () => void;
}

export interface SlashActions {
  subpage(): void;
  task(): void;
  database(): void;
  frame(): void;
  ai(): void;
  projectFile(): void;
  template(id: string): void;
}

type LibraryKey = keyof typeof ru.slash_menu;

const words = (key: TextKey): string[] =>
  t(key)
    .split(",")
    .map((w) => w.trim())
    .filter((w) => w !== "");

interface Renamed {
  key: LibraryKey;
  title?: TextKey;
  badge?: string;
  /** Extra aliases; the library's title joins them whenever the item is renamed. */
  aliases?: () => string[];
}

const TEXT_ITEMS: readonly Renamed[] = [
  { key: "paragraph", title: "share.tool.text", aliases: () => [t("block.text"), "text", t("block.paragraph")] },
  { key: "heading", title: "slash.name.h1", badge: "slash.badge.h1" },
  { key: "heading_2", title: "slash.name.h2", badge: "##" },
  { key: "heading_3", title: "slash.name.h3", badge: "###" },
  { key: "heading_4", title: "slash.name.h4", badge: "####" },
  { key: "quote", badge: ">" },
  { key: "divider", badge: "---" },
  { key: "code_block", title: "slash.name.code", badge: "```" },
];
const LIST_ITEMS: readonly Renamed[] = [
  { key: "bullet_list", title: "slash.name.bullet", badge: "-" },
  { key: "numbered_list", title: "slash.name.numbered", badge: "1." },
  { key: "check_list", title: "slash.name.check", badge: "[]" },
  { key: "toggle_list", title: "slash.name.toggle" },
];
const MEDIA_KEYS: readonly LibraryKey[] = ["image", "video", "audio", "file"];

const libraryTitle = (key: LibraryKey): string => (ru.slash_menu[key] as { title: string }).title;

function programItem(group: string, title: string, subtext: TextKey, aliases: string[], onItemClick: () => void, badge?: string, glyph?: string): SlashItem {
  return {
    title,
    subtext: t(subtext),
    ...(badge ? { badge } : {}),
    aliases,
    group,
    ...(glyph ? { icon: <span className="qn-slash__glyph">{glyph}</span> } : {}),
    onItemClick,
  };
}

export function slashItems(library: readonly LibraryItem[], actions: SlashActions, templates: readonly TemplateEntry[]): SlashItem[] {
  const used = new Set<LibraryItem>();
  const take = (key: LibraryKey): LibraryItem | undefined => {
    const item = library.find((i) => !used.has(i) && i.title === libraryTitle(key));
    if (item) used.add(item);
    return item;
  };
  const fromLibrary = (group: string, r: Renamed): SlashItem[] => {
    const item = take(r.key);
    if (!item) return [];
    const own = item.aliases ?? [];
    const renamed = r.title !== undefined;
    // These rows carry the program's typing shortcut or none, never the library's key chord.
    const badge = r.badge === undefined ? undefined : r.badge.startsWith("slash.") ? t(r.badge as TextKey) : r.badge;
    return [
      {
        title: renamed ? t(r.title!) : item.title,
        ...(item.subtext ? { subtext: item.subtext } : {}),
        ...(badge ? { badge } : {}),
        aliases: [...own, ...(r.aliases?.() ?? []), item.title],
        group,
        ...(item.icon ? { icon: item.icon } : {}),
        onItemClick: item.onItemClick,
      },
    ];
  };
  const asIs = (group: string, item: LibraryItem): SlashItem => ({
    title: item.title,
    ...(item.subtext ? { subtext: item.subtext } : {}),
    ...(item.badge ? { badge: item.badge } : {}),
    aliases: item.aliases ?? [],
    group,
    ...(item.icon ? { icon: item.icon } : {}),
    onItemClick: item.onItemClick,
  });
  const text = t("slash.group.text");
  const lists = t("slash.group.lists");
  const app = t("slash.group.app");
  const media = t("slash.group.media");
  const other = t("slash.group.other");
  const tplGroup = t("slash.group.templates");
  const out: SlashItem[] = [
    ...TEXT_ITEMS.flatMap((r) => fromLibrary(text, r)),
    ...LIST_ITEMS.flatMap((r) => fromLibrary(lists, r)),
    programItem(app, t("slash.name.page"), "page.child.hint", ["page", t("block.page"), t("page.abbr"), t("page.subpage"), t("kind.page")], actions.subpage, undefined, "▤"),
    programItem(app, t("slash.name.task"), "block.task.hint", ["task", t("kind.task_lc"), t("block.task_abbr"), t("block.task_alt"), t("kind.task_title")], actions.task, undefined, "☐"),
    programItem(app, t("slash.name.db"), "block.db.hint", ["database", t("block.db_lc"), t("block.table"), "db", t("block.kanban_lc"), t("block.db")], actions.database, undefined, "▦"),
    programItem(app, t("cvframe.title"), "cvframe.hint", ["frame", "canvas", ...words("cvframe.aliases")], actions.frame, t("slash.live"), "▣"),
    programItem(app, t("slash.name.ai"), "block.ai.hint", ["ai", "gpt", ...words("block.ai.aliases"), "AI"], actions.ai, undefined, "✦"),
    ...MEDIA_KEYS.flatMap((key) => {
      const item = take(key);
      return item ? [asIs(media, item)] : [];
    }),
    programItem(media, t("page.file_item"), "page.file_item.hint", ["file", "asset", t("page.file_item.alias")], actions.projectFile, undefined, "📁"),
  ];
  const table = take("table");
  if (table) out.push(asIs(other, table));
  for (const item of library) if (!used.has(item)) out.push(asIs(other, item));
  const tplAliases = ["template", ...words("slash.template_alias")];
  for (const tpl of templates) {
    out.push({ title: tpl.title, subtext: tpl.sub, aliases: tplAliases, group: tplGroup, onItemClick: () => actions.template(tpl.id) });
  }
  return out;
}
