// What the node graph needs to know of a generation model. The graph never
// reads the assistant's catalogue itself: the board hands it a lookup, so
// the rules stay pure and testable with a small table of models.

/** The fields of a generation model that wiring and tags depend on. */
export interface NodeModel {
  id: string;
  label: string;
  /** "image" when missing; also "video", "audio" or "text". */
  gives?: string | undefined;
  /** "audio" for models that transcribe. */
  takes?: string | undefined;
  /** "agg" cloud pictures, "vid" cloud video, "aud" cloud audio; none for local models. */
  api?: string | undefined;
  family?: string | undefined;
  maxRefs?: number | undefined;
}

export interface NodeCatalogue {
  model(id: string): NodeModel | null;
  /** Frame slots of the video mode chosen in a video node's options; null when the mode has none. */
  frameSlots?(model: NodeModel, opts: unknown): number | null;
  /** The model a new model or upscale node gets when the menu entry names none; empty when none fits. */
  defaultModel?(kind: "model" | "upscale"): string;
}

/** A catalogue that knows no model: every model node reads as text-only. */
export const NO_MODELS: NodeCatalogue = { model: () => null };

/** A catalogue over a fixed list, for tests and for boards shown without the assistant. */
export function listCatalogue(models: readonly NodeModel[], frameSlots?: NodeCatalogue["frameSlots"]): NodeCatalogue {
  const byId = new Map(models.map((m) => [m.id, m]));
  return { model: (id) => byId.get(id) ?? null, ...(frameSlots ? { frameSlots } : {}) };
}

/** One entry of the add-node menu's model groups. */
export interface MenuModel {
  id: string;
  label: string;
  note?: string | undefined;
  /** "image", "video" or "audio". */
  group: string;
  /** Cloud models come before local ones. */
  cloud: boolean;
}

/** The models the add-node menu offers: ready, not retired, in catalogue order. */
export type MenuModels = () => MenuModel[];

let current: NodeCatalogue = NO_MODELS;
let menuModels: MenuModels = () => [];

/** The catalogue the board reads; the assistant's provider list plugs in here. */
export const nodeCatalogue = (): NodeCatalogue => current;
export const nodeMenuModels = (): MenuModel[] => menuModels();

export function setNodeCatalogue(cat: NodeCatalogue, models?: MenuModels): void {
  current = cat;
  if (models) menuModels = models;
}
