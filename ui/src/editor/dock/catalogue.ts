// The dock's two panel catalogues: the timeline mode's ("cut") with its rows,
// and the composition mode's ("fx") with its columns.
export type DockMode = "cut" | "fx";

export interface CutPanel {
  id: string;
  /** 0 is the upper area, 1 the lower one. */
  row: 0 | 1;
  /** Not part of the default set. */
  extra: boolean;
}

const cut = (id: string, row: 0 | 1, extra: boolean): CutPanel => ({ id, row, extra });

export const CUT_PANELS: readonly CutPanel[] = [
  cut("media", 0, false),
  cut("explorer", 0, true),
  cut("fx", 0, true),
  cut("markers", 0, true),
  cut("deliver", 0, true),
  cut("player", 0, false),
  cut("inspector", 0, false),
  cut("insVideo", 0, true),
  cut("insAudio", 0, true),
  cut("insFx", 0, true),
  cut("insColor", 0, true),
  cut("insMotion", 0, true),
  cut("insText", 0, true),
  cut("insMask", 0, true),
  cut("insPanel", 0, true),
  cut("insGen", 0, true),
  cut("insCtrl", 0, true),
  cut("timeline", 1, false),
  cut("mixer", 0, true),
  cut("renderQueue", 1, true),
];

export type AeColumn = "left" | "center" | "right" | "bottom";

export interface AePanel {
  id: string;
  column: AeColumn;
}

// The paint tools' two panels are left out until the tools exist.
export const AE_PANELS: readonly AePanel[] = [
  ...["project", "effectControls"].map((id) => ({ id, column: "left" as const })),
  ...["composition", "layer", "footage"].map((id) => ({ id, column: "center" as const })),
  ...["info", "audio", "preview", "effects", "align", "character", "paragraph", "properties"].map((id) => ({ id, column: "right" as const })),
  ...["timeline", "renderQueue"].map((id) => ({ id, column: "bottom" as const })),
];

/** The inspector's sections that can stand as panels of their own. */
export const INSPECTOR_SLOTS: Readonly<Record<string, string>> = {
  video: "insVideo",
  audio: "insAudio",
  fx: "insFx",
  color: "insColor",
  motion: "insMotion",
  text: "insText",
  mask: "insMask",
  panel: "insPanel",
  ctrl: "insCtrl",
  gen: "insGen",
};

/** A cut-mode id asked for in composition mode names its counterpart there. */
const AE_OF_CUT: Readonly<Record<string, string>> = { insFx: "effectControls", insVideo: "properties" };

export const panelIdsOf = (mode: DockMode): string[] => (mode === "cut" ? CUT_PANELS : AE_PANELS).map((p) => p.id);

export function panelIdIn(mode: DockMode, id: string): string | null {
  const mapped = mode === "fx" ? (AE_OF_CUT[id] ?? id) : id;
  return panelIdsOf(mode).includes(mapped) ? mapped : null;
}

export const cutPanel = (id: string): CutPanel | undefined => CUT_PANELS.find((p) => p.id === id);
export const aeColumnOf = (id: string): AeColumn | undefined => AE_PANELS.find((p) => p.id === id)?.column;

export const panelTitleKey = (mode: DockMode, id: string): string => `editor.dock.${mode}.${id}`;
export const panelHintKey = (id: string): string => `editor.dock.hint.${id}`;
