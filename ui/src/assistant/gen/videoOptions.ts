// The rules of a video node's options and job card: how durations are
// chosen, which stored values the service no longer accepts, the frame
// roles offered, and the words of a job's state.
import { t } from "../../core/texts";
import { isRightsRefusal } from "./providers";

export type FrameRole = "first" | "last" | "both";

/** A slider for a run of more than three whole seconds without gaps, else a list. */
export function durationControl(durations: readonly number[]): { kind: "slider"; min: number; max: number } | { kind: "list"; values: number[] } {
  const values = [...new Set(durations)].sort((a, b) => a - b);
  const run = values.length > 3 && values.every((v, i) => Number.isInteger(v) && (i === 0 || v === values[i - 1]! + 1));
  return run ? { kind: "slider", min: values[0]!, max: values[values.length - 1]! } : { kind: "list", values };
}

export interface Accepted {
  durations?: readonly number[];
  resolutions?: readonly string[];
  aspects?: readonly string[];
  roles?: readonly string[];
}

type VideoOpts = { duration?: unknown; resolution?: unknown; aspect?: unknown; frames?: unknown };

const FIELDS = [
  ["duration", "durations"],
  ["resolution", "resolutions"],
  ["aspect", "aspects"],
  ["frames", "roles"],
] as const;

/** The stored values the service does not accept, each replaced by its first accepted one; null when all stand. */
export function fitAccepted(opts: VideoOpts | null | undefined, accepted: Accepted): Record<string, unknown> | null {
  const patch: Record<string, unknown> = {};
  for (const [field, list] of FIELDS) {
    const stored = opts?.[field];
    const ok = accepted[list] as readonly unknown[] | undefined;
    if (stored === undefined || stored === null || !ok?.length || ok.includes(stored)) continue;
    patch[field] = ok[0];
  }
  return Object.keys(patch).length ? patch : null;
}

/** The roles the model's capabilities list, in order, with "both" once it takes a first and a last frame. */
export function offeredRoles(listed: readonly string[]): FrameRole[] {
  const out = (["first", "last"] as const).filter((r) => listed.includes(r)) as FrameRole[];
  if (listed.includes("both") || out.length === 2) out.push("both");
  return out;
}

export const roleInputs = (role: FrameRole): number => (role === "both" ? 2 : 1);

/** The first frame always reaches the model; the others only where the service honours frame roles. */
export const roleReaches = (role: FrameRole, honoured: boolean): boolean => role === "first" || honoured;

const STATUS: Record<string, string> = { queued: "gen.job.queued", completed: "gen.job.completed", failed: "gen.job.failed" };

export const jobStatusWord = (status: string): string => t(STATUS[status] ?? "gen.job.running");

/** Elapsed time as minutes:seconds. */
export function clockOf(secs: number): string {
  const v = Math.max(0, Math.floor(secs));
  return `${Math.floor(v / 60)}:${String(v % 60).padStart(2, "0")}`;
}

/** A failed job's lines: its message, and the advice to turn the sound off for a refusal over music rights. */
export function failureLines(message: string): string[] {
  return isRightsRefusal(message) ? [message, t("gen.job.rights")] : [message];
}
