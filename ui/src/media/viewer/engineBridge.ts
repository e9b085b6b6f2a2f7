// What the per-frame choice expects of the engine bridge. Kept apart so the
// bridge, loaded lazily by the choice, can name it without a circle.
export const AREAS = ["montage", "canvas", "feedback"] as const;
export type RenderArea = (typeof AREAS)[number];
export type EngineState = "off" | "starting" | "ready" | "lost" | "none" | "missing" | "loading";

/** What the engine bridge module gives the choice; the bridge issue provides the real one. */
export interface EngineBridge {
  state(): EngineState;
  /** Why no device was found, shown after "no-device: ". */
  noDeviceReason(): string;
  start(): void;
  release(): void;
  configure(settings: unknown): void;
  /** The block the engine put on an area after repeated failures, or null. */
  blocked(area: RenderArea): string | null;
  /** The engine's effect plan check of a description: a refusal reason, or null when it can draw it. */
  planCheck(desc: unknown): string | null;
  /** Calls back on every change of the engine's state; answers how to stop. */
  onChange?(listener: () => void): () => void;
}

/** An area's drawing record, as the engine's status line reads it. */
export interface AreaDrawing {
  want: string;
  reason: string;
  frames: number;
}

let drawings: () => Partial<Record<RenderArea, AreaDrawing>> = () => ({});

/** The per-frame choice hands its records over here, so the engine can read them without importing it. */
export function setAreaDrawings(source: () => Partial<Record<RenderArea, AreaDrawing>>): void {
  drawings = source;
}

export const areaDrawings = (): Partial<Record<RenderArea, AreaDrawing>> => drawings();
