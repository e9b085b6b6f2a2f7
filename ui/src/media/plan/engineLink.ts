// The operations of the render engine bridge that the planner's views call.
// The bridge registers itself here when it loads; until then the engine
// counts as off and every view answers "not-ready: off".
import type { PackedFrame } from "./pack";

export type DrawAnswer = { ok: true; ms: number } | { ok: false; reason: string };

export interface EngineLink {
  engineState(): string;
  /** Changes whenever every client must upload its sources again. */
  engineEpoch(): number;
  enginePressure(): number;
  engineFxCaps(): { compute?: boolean } | null;
  engineDraw(packed: PackedFrame, outputs: HTMLCanvasElement[], area: string): DrawAnswer;
  engineSource(handle: number, el: CanvasImageSource): [number, number] | null;
  engineSourceHas(handle: number): boolean;
  engineKeep(handles: number[]): void;
  engineSourceDrop(handles: number[]): void;
}

let link: EngineLink | null = null;

export function useEngineLink(next: EngineLink | null): void {
  link = next;
}

export const engineLink = (): EngineLink | null => link;

export const engineStateNow = (): string => link?.engineState() ?? "off";

/** Whether the engine can draw right now. */
export const engineReadyNow = (): boolean => engineStateNow() === "ready";
