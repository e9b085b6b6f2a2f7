// Why an export went the normal road instead of the engine's, in the user's
// words: the clip by its name and the effect by the name the library shows,
// in place of the compiler's layer ids and code words.
import { translate } from "../../core/texts";
import { effectDef } from "../../montage/effects";
import type { MontageProject, TimelineClip } from "../../montage";
import { montageSource } from "../../montage/composition";

const tx = (key: string, params?: Record<string, unknown>) => translate(key as never, params);

const effectName = (type: string): string => effectDef(type.trim())?.label ?? type.trim();

/** The cause after the layer ids, told as a sentence part. */
function causeText(cause: string): string {
  const legacy = /^(precomp-|track-matte |adjust-)?fx-legacy: (.+)$/.exec(cause);
  if (legacy) {
    const where = legacy[1] === "track-matte " ? "matte_fx" : legacy[1] === "adjust-" ? "adjust_fx" : "fx";
    return tx(`deliver.gpu_why.${where}`, { v0: effectName(legacy[2]!) });
  }
  const still = /^no-source: still(?: \((.*)\))?$/.exec(cause);
  if (still) return tx("deliver.gpu_why.still");
  const known: Record<string, string> = {
    "track-matte source": "matte_missing",
    "track-matte from a precomp": "matte_precomp",
    precomp: "precomp",
    "adjust-scope-one": "adjust_one",
    "no-matte": "mask",
    "motion-blur copies of a media layer": "mblur",
  };
  const key = known[cause];
  return key ? tx(`deliver.gpu_why.${key}`) : cause;
}

/** The clip's name as the timeline shows it, or null when no composition of the project has that id. */
function clipName(project: MontageProject, id: string): string | null {
  let clip: TimelineClip | undefined;
  for (const c of project.timelines) if ((clip = c.clips.find((x) => x.id === id))) break;
  if (!clip) return null;
  return clip.name?.trim() || project.sources.find((s) => s.id === clip!.sourceId)?.name || montageSource().displayName(clip);
}

/** The route's refusal ("<id>[ > <id>…]: <cause>", or the native side's "native: …") for the export's note. */
export function gpuNoteText(reason: string, project: MontageProject): string {
  if (reason.startsWith("native: ")) return tx("deliver.gpu_why.native", { v0: reason.slice("native: ".length) });
  const colon = reason.indexOf(": ");
  if (colon < 0) return causeText(reason);
  const ids = reason.slice(0, colon).split(" > ");
  const names = ids.map((id) => clipName(project, id.trim()));
  // A reason that does not start with layer ids is told as it is.
  if (names.some((n) => n === null)) return causeText(reason);
  const clips = names.map((n) => tx("deliver.gpu_why.clip", { v0: n })).join(" › ");
  return `${clips} — ${causeText(reason.slice(colon + 2))}`;
}
