// What the keyboard cheat sheet lists. Hand-written groups for the manage,
// edit and notes areas, groups built from the key table for the editor's
// layered layout, and three general groups shown everywhere. A row whose
// description is linked to actions shows the user's keys once rebound.
import { hasText, t, translate } from "../../core/texts";
import { cheatGroups, formatCombo, hotkeyBindings, hotkeyHint, actionLabelKey, isMac } from "../../core/hotkeys";
import { quickAddKeyFreeIn } from "./opening";

export type CheatArea = "management" | "edit" | "notes" | "ae" | (string & {});

export interface CheatRowSpec {
  /** Fixed text in Windows form, or a dictionary key ("key.…", "block.…", or a text such as "Клик по заголовку"). */
  readonly key: string;
  readonly desc: string;
  readonly descParams?: Readonly<Record<string, unknown>>;
}

export interface CheatGroupSpec {
  readonly id: string;
  readonly icon: string;
  readonly title: string;
  readonly note?: string;
  readonly area?: "management" | "edit" | "notes";
  readonly rows: readonly CheatRowSpec[];
}

export interface CheatRow {
  readonly keys: string;
  readonly desc: string;
}

export interface CheatGroup {
  readonly id: string;
  readonly icon: string;
  readonly title: string;
  readonly note?: string;
  readonly rows: readonly CheatRow[];
}

const LINK_LIST: ReadonlyArray<readonly [string, string]> = [
  ["shortcuts.import", "global.import"],
  ["shortcuts.new_project", "global.newProject"],
  ["shortcuts.task.toggle_done", "manage.done"],
  ["shortcuts.task.open", "manage.open"],
  ["shortcuts.task.log_time", "manage.timeLog"],
  ["shortcuts.task.duplicate", "manage.duplicate"],
  ["shortcuts.task.delete", "manage.delete"],
  ["shortcuts.quick_add", "manage.quickAdd"],
  ["shortcuts.undo_delete", "manage.undo"],
  ["shortcuts.fold_ai", "global.assistantFold"],
  ["shortcuts.new_chat", "global.newChat"],
  ["shortcuts.ref_mode", "global.refMode"],
  ["shortcuts.palette", "global.palette"],
  ["shortcuts.quick_save", "global.quickSave"],
  ["shortcuts.send_support", "global.send"],
  ["shortcuts.help.hint", "global.cheats"],
  ["shortcuts.play_pause", "edit.play"],
  ["shortcuts.play_fast", "edit.shuttle"],
  ["shortcuts.tl_home", "edit.zoomSel"],
  ["shortcuts.tl_zoom_keys", "edit.zoomIn edit.zoomOut"],
  ["shortcuts.center_layer", "edit.layerCenter"],
  ["shortcuts.anchor_center", "edit.anchorCenter"],
  ["shortcuts.rulers", "edit.rulers"],
  ["tool.select", "edit.select"],
  ["tool.blade.hint", "edit.blade"],
  ["shortcuts.t_key", "edit.text"],
  ["shortcuts.shape_family", "edit.shapes"],
  ["shortcuts.mask_family", "edit.masks"],
  ["shortcuts.mask_pen", "edit.pen"],
  ["shortcuts.mask_edit", "edit.contour"],
  ["shortcuts.dropper_layer", "edit.trimOrDropper"],
  ["shortcuts.snapping", "edit.snap"],
  ["shortcuts.delete_gap", "edit.delete"],
  ["shortcuts.ripple_delete", "edit.ripple"],
  ["shortcuts.render_range", "edit.range edit.rangeClear"],
  ["shortcuts.range_edges", "edit.rangeEnd edit.rangeStart"],
  ["shortcuts.split_playhead", "edit.split"],
  ["shortcuts.select_forward", "edit.selectForward"],
  ["shortcuts.trim_tool", "edit.trimTool"],
  ["shortcuts.stop_k", "edit.stop"],
  ["shortcuts.place_insert", "edit.insert"],
  ["shortcuts.place_overwrite", "edit.overwrite"],
  ["shortcuts.place_replace", "edit.replace"],
  ["shortcuts.tl_fit", "edit.tlFit"],
  ["shortcuts.trim_playhead", "edit.trimStart edit.trimEnd"],
  ["shortcuts.trim_prev", "edit.trimOrDropper edit.trimPrev"],
  ["shortcuts.key_toggle", "edit.keyToggle"],
  ["shortcuts.key_param", "edit.keyScale edit.keyPos edit.keyRot edit.keyOpacity"],
  ["shortcuts.key_ease", "edit.smooth"],
  ["shortcuts.key_view", "edit.graphKeys edit.graphValue edit.graphSpeed"],
  ["shortcuts.marker", "edit.marker"],
  ["shortcuts.clipboard_edit", "edit.copy edit.cut edit.paste"],
  ["shortcuts.dup_fx", "edit.duplicate"],
  ["shortcuts.select_all_tl", "edit.selectAll"],
  ["shortcuts.precomp", "edit.copyFx"],
  ["shortcuts.group_layers", "edit.group edit.ungroup"],
  ["shortcuts.bypass_fx", "edit.bypass"],
  ["shortcuts.view_cache", "edit.cache edit.cacheClear"],
  ["shortcuts.export", "edit.export"],
  ["shortcuts.new_comp", "edit.newComp"],
  ["shortcuts.fx_search", "edit.search"],
  ["shortcuts.tl_mode", "edit.modeTab"],
  ["shortcuts.undo", "edit.undo"],
  ["shortcuts.fullscreen_viewer", "edit.bigView"],
  ["shortcuts.cinema", "edit.cinema"],
  ["shortcuts.view_fit", "edit.viewFit"],
  ["shortcuts.fold_panels", "edit.media edit.inspector"],
  ["shortcuts.page_tree", "notes.treeFold"],
];

/** Description key → the action ids whose current keys the row stands for. */
export const CHEAT_LINKS: ReadonlyMap<string, readonly string[]> = new Map(
  LINK_LIST.map(([desc, ids]) => [desc, ids.split(" ")]),
);

type R = readonly [key: string, desc: string];
const rows = (list: readonly R[]): CheatRowSpec[] => list.map(([key, desc]) => ({ key, desc }));

const QUICK: CheatGroupSpec = {
  id: "quick",
  icon: "↯",
  title: "cheats.g.quick",
  rows: rows([
    ["key.ctrl_space", "shortcuts.quick_add"],
    ["Ctrl+Z", "shortcuts.undo_delete"],
    ["Ctrl+Shift+S", "shortcuts.quick_save"],
    ["Ctrl+Shift+R", "shortcuts.ref_mode"],
    ["Ctrl+Enter", "shortcuts.send_support"],
  ]),
};

const ASSISTANT: CheatGroupSpec = {
  id: "assistant",
  icon: "✦",
  title: "cheats.g.assistant",
  rows: rows([
    ["Ctrl+Alt+R", "shortcuts.fold_ai"],
    ["Ctrl+Alt+Shift+N", "shortcuts.new_chat"],
    ["Esc", "shortcuts.stt_cancel"],
  ]),
};

export function generalGroups(areaLabels: readonly string[]): CheatGroupSpec[] {
  const navigate: CheatGroupSpec = {
    id: "navigate",
    icon: "⇄",
    title: "cheats.g.navigate",
    rows: [
      { key: "Ctrl+K", desc: "shortcuts.palette" },
      { key: `Alt+1…${areaLabels.length}`, desc: "shortcuts.areas.hint", descParams: { v0: areaLabels.join(" / ") } },
      ...rows([
        ["1…9", "shortcuts.doc_tabs"],
        ["Ctrl+Alt+N", "shortcuts.new_project"],
        ["Ctrl+I", "shortcuts.import"],
        ["Ctrl+V", "shortcuts.proj_paste"],
        ["key.tilde_f1", "shortcuts.help.hint"],
      ]),
    ],
  };
  return [navigate, QUICK, ASSISTANT];
}

const MANAGE: readonly CheatGroupSpec[] = [
  {
    id: "views",
    icon: "▦",
    title: "shortcuts.views",
    area: "management",
    rows: rows([
      ["1–8", "shortcuts.views.hint"],
      [".", "hk.manage.viewPalette"],
      ["shortcuts.col_click", "shortcuts.col_click.hint"],
    ]),
  },
  {
    id: "task_list",
    icon: "☰",
    title: "shortcuts.task_list",
    area: "management",
    rows: rows([
      ["↑ / ↓", "shortcuts.task.prev_next"],
      ["Enter", "shortcuts.task.open"],
      ["key.space", "shortcuts.task.toggle_done"],
      ["T", "shortcuts.task.log_time"],
      ["Ctrl+D", "shortcuts.task.duplicate"],
      ["Delete", "shortcuts.task.delete"],
      ["Esc", "shortcuts.deselect"],
    ]),
  },
];

const GRAPH: readonly CheatGroupSpec[] = [
  {
    id: "graph_view",
    icon: "◎",
    title: "cheats.g.graph_view",
    area: "management",
    rows: rows([
      ["J", "shortcuts.graph.frame"],
      ["F", "shortcuts.graph.focus"],
      ["key.alt_lmb_mmb", "shortcuts.pan"],
      ["key.wheel_shift_wheel", "shortcuts.zoom_pan_h"],
      ["key.side_wheel", "keys.scroll_horiz"],
      ["key.trackpad_mac", "keys.trackpad_pan"],
    ]),
  },
  {
    id: "graph_edit",
    icon: "✎",
    title: "shortcuts.graph.title",
    area: "management",
    rows: rows([
      ["Ctrl+A", "shortcuts.graph.select_all"],
      ["Ctrl+D", "shortcuts.duplicate"],
      ["Ctrl+C / Ctrl+X", "shortcuts.copy_cut"],
      ["Ctrl+V", "shortcuts.paste"],
      ["F2", "shortcuts.graph.rename"],
      ["Delete", "shortcuts.graph.delete"],
      ["Ctrl+Z / Ctrl+Y", "shortcuts.graph.undo"],
      ["Esc", "shortcuts.esc"],
    ]),
  },
  {
    id: "graph_links",
    icon: "⤳",
    title: "cheats.g.graph_links",
    area: "management",
    rows: rows([
      ["key.alt_rmb_node", "shortcuts.graph.link"],
      ["key.ctrl_rmb_drag", "shortcuts.graph.knife"],
    ]),
  },
];

const EDIT: readonly CheatGroupSpec[] = [
  {
    id: "play",
    icon: "▶",
    title: "cheats.g.play",
    area: "edit",
    rows: rows([
      ["key.space", "shortcuts.play_pause"],
      ["L", "shortcuts.play_fast"],
      ["K", "shortcuts.stop_k"],
      ["← / →", "shortcuts.frame_step"],
      ["Ctrl+← / →", "shortcuts.ctrl_frame_step"],
      ["Ctrl+F", "shortcuts.fullscreen_viewer"],
      ["Ctrl+Shift+F", "shortcuts.cinema"],
      ["Alt+Shift+Z", "shortcuts.view_fit"],
      ["Ctrl+Alt+B / Ctrl+Shift+B", "shortcuts.view_cache"],
    ]),
  },
  {
    id: "place",
    icon: "⇥",
    title: "cheats.g.place",
    area: "edit",
    rows: rows([
      ["F9", "shortcuts.place_insert"],
      ["F10", "shortcuts.place_overwrite"],
      ["F11", "shortcuts.place_replace"],
    ]),
  },
  {
    id: "tools",
    icon: "✎",
    title: "cheats.g.tools",
    area: "edit",
    rows: rows([
      ["key.v_or_a", "tool.select"],
      ["key.c_or_b", "tool.blade.hint"],
      ["T", "shortcuts.trim_tool"],
      ["Shift+T", "shortcuts.t_key"],
      ["Q / S", "shortcuts.shape_family"],
      ["E / G", "shortcuts.mask_family"],
      ["P", "shortcuts.mask_pen"],
      ["Enter", "shortcuts.mask_edit"],
      ["Shift+I", "shortcuts.dropper_layer"],
      ["N", "shortcuts.snapping"],
    ]),
  },
  {
    id: "cut",
    icon: "✂",
    title: "cheats.g.cut",
    area: "edit",
    rows: rows([
      ["Ctrl+B / Ctrl+Shift+D", "shortcuts.split_playhead"],
      ["Y", "shortcuts.select_forward"],
      ["Ctrl+[ / ]", "shortcuts.trim_playhead"],
      ["Shift+I / Ctrl+Shift+[", "shortcuts.trim_prev"],
      ["key.x_or_delete", "shortcuts.delete_gap"],
      ["key.altx_shiftdel", "shortcuts.ripple_delete"],
      ["Ctrl+C / Ctrl+X / Ctrl+V", "shortcuts.clipboard_edit"],
      ["Ctrl+D", "shortcuts.dup_fx"],
      ["Ctrl+A", "shortcuts.select_all_tl"],
      ["key.drag", "shortcuts.marquee"],
      ["key.rmb_clip", "shortcuts.clip_menu"],
      ["Ctrl+Z", "shortcuts.undo"],
    ]),
  },
  {
    id: "layers",
    icon: "⧉",
    title: "cheats.g.layers",
    area: "edit",
    rows: rows([
      ["key.arrows", "shortcuts.arrows.layer"],
      ["Ctrl+Home", "shortcuts.center_layer"],
      ["Ctrl+Alt+Home", "shortcuts.anchor_center"],
      ["Ctrl+G / Ctrl+Shift+G", "shortcuts.group_layers"],
      ["Ctrl+Shift+C", "shortcuts.precomp"],
      ["Ctrl+E", "shortcuts.bypass_fx"],
      ["key.ctrl_space", "shortcuts.fx_search"],
    ]),
  },
  {
    id: "keys",
    icon: "◆",
    title: "cheats.g.keys",
    area: "edit",
    rows: rows([
      ["Alt+K", "shortcuts.key_toggle"],
      ["Ctrl+S / P / R / T", "shortcuts.key_param"],
      ["Shift+F9", "shortcuts.key_ease"],
      ["G / S / R", "shortcuts.key_ops"],
      ["Ctrl+1 / 2 / 3", "shortcuts.key_view"],
      ["U", "shortcuts.reveal_u"],
      ["P / S / R / T / A / M / F / E", "shortcuts.reveal_keys"],
    ]),
  },
  {
    id: "timeline",
    icon: "⟷",
    title: "cheats.g.timeline",
    area: "edit",
    rows: rows([
      ["Tab", "shortcuts.tl_mode"],
      ["Shift+Z", "shortcuts.tl_fit"],
      ["Home", "shortcuts.tl_home"],
      ["= / −", "shortcuts.tl_zoom_keys"],
      ["key.ctrl_wheel", "shortcuts.timeline_zoom"],
      ["key.side_wheel", "keys.scroll_horiz"],
      ["key.trackpad_mac", "shortcuts.trackpad_tl"],
      ["key.m_star", "shortcuts.marker"],
      ["Z / Alt+Z", "shortcuts.render_range"],
      ["I / O", "shortcuts.range_edges"],
      ["Ctrl+M", "shortcuts.export"],
      ["Ctrl+N", "shortcuts.new_comp"],
    ]),
  },
  {
    id: "screen",
    icon: "▣",
    title: "cheats.g.screen",
    area: "edit",
    rows: rows([
      ["[ / ]", "shortcuts.fold_panels"],
      ["Ctrl+R", "shortcuts.rulers"],
      ["Alt", "shortcuts.margins"],
      ["key.wheel_mmb_rmb", "shortcuts.viewer.camera"],
      ["Esc", "shortcuts.esc_edit"],
    ]),
  },
];

const BLOCKS = ["text", "page", "heading", "list", "table", "quote", "code", "divider", "image", "emoji"];

const NOTES: readonly CheatGroupSpec[] = [
  {
    id: "pages",
    icon: "❏",
    title: "cheats.g.pages",
    area: "notes",
    rows: rows([
      ["key.slash_backslash", "shortcuts.block_menu"],
      ["Ctrl+[", "shortcuts.page_tree"],
      ["Enter", "shortcuts.page_title_enter"],
      ["Esc", "shortcuts.note_unfullscreen"],
    ]),
  },
  {
    id: "blocks",
    icon: "¶",
    title: "shortcuts.blocks.title",
    note: "shortcuts.blocks.hint",
    area: "notes",
    rows: BLOCKS.map((b) => ({ key: `block.${b}`, desc: `block.${b}.hint` })),
  },
];

/** Groups of an area's part of the key table: the editor's layered layout, the review area. */
function tableGroups(area: "ae" | "review", icon: string): CheatGroupSpec[] {
  return cheatGroups(area).map((g) => ({
    id: `${area}.${g.id}`,
    icon,
    title: g.titleKey,
    rows: g.actions
      .filter((x) => hotkeyBindings(x.id).length > 0)
      .map((x) => ({
        key: x.labelKeys ?? x.keys.map((c) => formatCombo(c, false)).join(" / "),
        desc: actionLabelKey(x.id),
      })),
  }));
}

export const aeGroups = (): CheatGroupSpec[] => tableGroups("ae", "◇");

/** What the review area's pointer does, beside its keys. */
const REVIEW_GESTURES: CheatGroupSpec = {
  id: "review.gestures",
  icon: "✎",
  title: "review.cheat.gestures",
  rows: [
    { key: "review.cheat.click_away", desc: "review.cheat.click_away_d" },
    { key: "review.cheat.stroke", desc: "review.cheat.stroke_d" },
    { key: "review.cheat.right_click", desc: "review.cheat.right_click_d" },
    { key: "review.cheat.note_click", desc: "review.cheat.note_click_d" },
    { key: "review.cheat.ruler", desc: "review.cheat.ruler_d" },
    { key: "review.cheat.alt", desc: "review.cheat.alt_d" },
    { key: "Esc", desc: "review.cheat.esc_d" },
  ],
};

export function areaGroupSpecs(area: CheatArea, view?: string): CheatGroupSpec[] {
  switch (area) {
    case "management":
      return view === "graph" ? [...MANAGE, ...GRAPH] : [...MANAGE];
    case "edit":
      return [...EDIT];
    case "notes":
      return [...NOTES];
    case "ae":
      return aeGroups();
    case "review":
      return [...tableGroups("review", "▶"), REVIEW_GESTURES];
    default:
      return [];
  }
}

function linkedIds(desc: string): readonly string[] | undefined {
  const fixed = CHEAT_LINKS.get(desc);
  if (fixed) return fixed;
  // Every action label of the table stands for that action.
  return desc.startsWith("hk.ae.") ? [desc.slice(3)] : undefined;
}

function keyText(key: string): string {
  return hasText(key) ? t(key) : key;
}

export function resolveRow(row: CheatRowSpec, mac: boolean = isMac()): CheatRow {
  const text = keyText(row.key);
  const ids = linkedIds(row.desc);
  return {
    keys: ids ? hotkeyHint(text, ids, mac) : mac ? text.replace(/\bCtrl\b/g, "Cmd") : text,
    desc: row.descParams ? translate(row.desc, row.descParams) : t(row.desc),
  };
}

export interface SheetOptions {
  area: CheatArea;
  view?: string;
  areaLabels: readonly string[];
  mac?: boolean;
}

export function sheetGroups(opts: SheetOptions): CheatGroup[] {
  const mac = opts.mac ?? isMac();
  // Where the area's own action holds quick add's key (the editor's search), the general row would promise another action.
  const keyArea = opts.area === "management" ? "manage" : opts.area === "ae" ? "edit" : opts.area;
  const general = quickAddKeyFreeIn(keyArea)
    ? generalGroups(opts.areaLabels)
    : generalGroups(opts.areaLabels).map((g) => ({ ...g, rows: g.rows.filter((r) => r.desc !== "shortcuts.quick_add") }));
  const specs = [...areaGroupSpecs(opts.area, opts.view), ...general];
  return specs.map((g) => {
    const out: { -readonly [K in keyof CheatGroup]: CheatGroup[K] } = {
      id: g.id,
      icon: g.icon,
      title: t(g.title),
      rows: g.rows.map((r) => resolveRow(r, mac)),
    };
    if (g.note !== undefined) out.note = t(g.note);
    return out;
  });
}

/** Rows whose description or key text contains the query; empty groups go. */
export function filterGroups(groups: readonly CheatGroup[], query: string): CheatGroup[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...groups];
  return groups
    .map((g) => ({ ...g, rows: g.rows.filter((r) => r.desc.toLowerCase().includes(q) || r.keys.toLowerCase().includes(q)) }))
    .filter((g) => g.rows.length > 0);
}
