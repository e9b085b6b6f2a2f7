// What the send dialog shows and allows for the current choices: the plan
// and its estimate, each preset's size, the notes under the choices and
// whether "Отправить" may be pressed. Pure: the dialog feeds it the facts.
import { t } from "../../core/texts";
import type { ReviewVersion } from "../model/session";
import { dayText } from "../client/texts";
import { framePlan, splitFrames, type ChosenFrame, type FramePlan, type FrameSplit } from "./layout";
import { mbText, presetLimit, PRESETS, transcodePlan, type Limits, type PlanResult, type PresetId } from "./plan";
import { kindOf, type SendContent } from "./sending";
import type { SendKind, Target, ThreadOption } from "./targets";

export interface Fact {
  exists: boolean;
  size: number;
}

export interface DialogInput {
  content: SendContent;
  what: "video" | "images";
  preset: PresetId;
  limits: Limits;
  target: Target | null;
  option: ThreadOption | null;
  title: string;
  /** The pictures that go, in their order. */
  pictures: readonly ReviewVersion[];
  /** File facts by version id; missing while not known. */
  facts: ReadonlyMap<string, Fact>;
  /** The session video's size and length; null while not probed. */
  probe: { w: number; h: number; dur: number } | null;
  frames: ReadonlyArray<ChosenFrame | FramePlan> | null;
  busy: boolean;
}

export interface PresetCard {
  id: PresetId;
  available: boolean;
  text: string;
}

export interface DialogView {
  kind: SendKind;
  plan: PlanResult | null;
  /** The session video goes as it is. */
  asIs: boolean;
  presets: PresetCard[];
  highOff: boolean;
  estimate: string;
  notes: string[];
  /** A refusal that blocks the send, shown as an error. */
  blocker: string;
  framePlans: FramePlan[];
  split: FrameSplit | null;
  enabled: boolean;
}

const isPlan = (f: ChosenFrame | FramePlan): f is FramePlan => "group_id" in f;

/** The video's plan under a preset, or null when it goes as it is (or is not known yet). */
function videoPlan(input: DialogInput, preset: PresetId): { plan: PlanResult | null; asIs: boolean; known: boolean } {
  const c = input.content;
  const limit = presetLimit(input.limits, preset);
  if (limit === undefined) return { plan: null, asIs: false, known: true };
  if (c.kind === "montage") return { plan: transcodePlan(preset, { w: c.w, h: c.h, dur: c.dur }, limit), asIs: false, known: true };
  if (c.kind !== "session" || !c.video) return { plan: null, asIs: false, known: false };
  const fact = input.facts.get(c.video.id);
  if (!fact) return { plan: null, asIs: false, known: false };
  if (limit === null || fact.size <= limit) return { plan: null, asIs: true, known: true };
  if (!input.probe) return { plan: null, asIs: false, known: false };
  return { plan: transcodePlan(preset, input.probe, limit), asIs: false, known: true };
}

function presetText(input: DialogInput, preset: PresetId): PresetCard {
  const limit = presetLimit(input.limits, preset);
  if (limit === undefined) return { id: preset, available: false, text: t("fb.send.p_off") };
  const v = videoPlan(input, preset);
  const c = input.content;
  const bytes =
    v.plan?.ok === true ? v.plan.plan.bytes : v.asIs && c.kind === "session" && c.video ? (input.facts.get(c.video.id)?.size ?? null) : null;
  if (bytes === null) return { id: preset, available: true, text: "" };
  return {
    id: preset,
    available: true,
    text: limit !== null ? t("fb.send.p_size_of", { size: mbText(bytes), limit: mbText(limit) }) : t("fb.send.p_size", { size: mbText(bytes) }),
  };
}

export function dialogState(input: DialogInput): DialogView {
  const c = input.content;
  const kind = kindOf(c, input.what);
  const limits = input.limits;
  const highOff = limits.video_bytes_high === null;
  const notes: string[] = [];
  let blocker = "";
  let estimate = "";
  let known = true;
  let something = true;
  let plan: PlanResult | null = null;
  let asIs = false;
  let framePlans: FramePlan[] = [];
  let split: FrameSplit | null = null;

  if (kind === "video") {
    const v = videoPlan(input, input.preset);
    plan = v.plan;
    asIs = v.asIs;
    known = v.known;
    something = c.kind !== "session" || c.video !== null;
    const limit = presetLimit(limits, input.preset) ?? null;
    if (c.kind === "session" && c.video && !v.asIs && v.known && limit !== null) notes.push(t("fb.send.n_video_over", { limit: mbText(limit) }));
    if (plan?.ok === true)
      estimate =
        limit !== null
          ? t("fb.send.est_of", { size: mbText(plan.plan.bytes), limit: mbText(limit) })
          : t("fb.send.est", { size: mbText(plan.plan.bytes) });
    else if (asIs && c.kind === "session" && c.video) estimate = t("fb.send.est_files", { n: 1, size: mbText(input.facts.get(c.video.id)?.size ?? 0) });
  } else if (c.kind === "canvas") {
    framePlans = (input.frames ?? []).map((f) => (isPlan(f) ? f : framePlan(f)));
    split = splitFrames(framePlans, limits.images_max);
    const items = framePlans.reduce((s, p) => s + p.items.length, 0);
    something = framePlans.length > 0 && items > 0;
    if (!split.ok)
      blocker = split.single ? t("fb.send.frame_over", { max: split.max }) : t("fb.send.frames_parts", { n: split.n, max: split.max, parts: split.parts });
    estimate = t("fb.send.est_frames", { frames: framePlans.length, n: split.n });
    notes.push(t("fb.send.n_frames"));
  } else {
    const pics = input.pictures;
    something = pics.length > 0;
    known = pics.every((p) => input.facts.has(p.id));
    const sizes = pics.map((p) => input.facts.get(p.id)?.size ?? 0);
    if (limits.image_bytes !== null) {
      const over = sizes.filter((s) => s > limits.image_bytes!).length;
      if (over) notes.push(t("fb.send.n_pics_over", { limit: mbText(limits.image_bytes), n: over }));
    }
    if (limits.images_max !== null && pics.length > limits.images_max) notes.push(t("fb.send.n_too_many", { n: pics.length, max: limits.images_max }));
    if (kind === "frame") notes.push(t("fb.send.n_frames"));
    estimate = t("fb.send.est_files", { n: pics.length, size: mbText(sizes.reduce((a, b) => a + b, 0)) });
  }
  if (input.target?.until) notes.push(t("fb.send.n_until", { date: dayText(input.target.until) }));

  const tooMany = kind !== "video" && c.kind !== "canvas" && limits.images_max !== null && input.pictures.length > limits.images_max;
  const enabled =
    input.target !== null &&
    input.option !== null &&
    input.option.blocked === null &&
    !input.busy &&
    something &&
    plan?.ok !== false &&
    !tooMany &&
    blocker === "" &&
    known &&
    (input.option.id !== "new" || input.title.trim() !== "");

  return {
    kind,
    plan,
    asIs,
    presets: (Object.keys(PRESETS) as PresetId[]).map((p) => presetText(input, p)),
    highOff,
    estimate,
    notes,
    blocker,
    framePlans,
    split,
    enabled,
  };
}
