// The keyframe commands of the editor (easy ease, hold, dialogs, setting
// keys on the transform rows, nudging, jumping between keys, the graph
// editor switch), built over what the timeline gives them. The timeline
// registers the result with registerAeCommands while it is mounted.
import type { AeCommand } from "../../../frame";
import type { TimelineClip } from "../../../montage/clip";
import type { Composition } from "../../../montage/composition";
import { adjacentKey, animatedParams, autoKeyOn, chainPatches, moveKeys, paramKeys, paramModifier, paramValue, setAutoKey, setParamKeys, type ClipPatch } from "../../../montage/params/clipparams";
import { rowParts } from "../../../montage/params/expr/rows";
import { canHaveExpression, convertExpressionToKeys, defaultExpressionText, removeExpression, setExpression } from "../../../montage/params/expressions";
import { sourceTime } from "../../../montage/params/cliptime";
import { easeKeys, type KeySelection } from "../../../montage/params/graphs";
import { KEY_TIME_TOLERANCE, roundKeyTime, setKey, setKeysHold } from "../../../montage/params/keyframes";
import { keyId, parseKeyId } from "../graph/host";
import { clockFactor } from "../graph/view";
import type { KeyTarget } from "./KeyDialogs";

export interface KeyCommandContext {
  /** The clips of the open composition. */
  clips(): readonly TimelineClip[];
  selectedClipIds(): readonly string[];
  /** Key ids "{clip id}|{param}|{source time}". */
  selection(): ReadonlySet<string>;
  setSelection(ids: ReadonlySet<string>): void;
  playhead(): number;
  /** The composition's frame rate, when known. */
  fps(): number | undefined;
  patch(clipId: string, patch: ClipPatch): void;
  seek(t: number): void;
  openDialog(which: "velocity" | "interp"): void;
  toggleGraphEditor(): void;
  /** The parameter row with the focus, for the expression commands. */
  focusedRow?(): { clip: TimelineClip; row: string } | undefined;
  composition?(): Composition | undefined;
}

/** The key selection grouped by clip. */
export function selectionTargets(clips: readonly TimelineClip[], ids: ReadonlySet<string>): KeyTarget[] {
  const byClip = new Map<string, Record<string, number[]>>();
  for (const id of ids) {
    const k = parseKeyId(id);
    if (!k) continue;
    const rec = byClip.get(k.clipId) ?? {};
    (rec[k.param] ??= []).push(k.t);
    byClip.set(k.clipId, rec);
  }
  return clips.filter((c) => byClip.has(c.id)).map((clip) => ({ clip, selection: byClip.get(clip.id)! as KeySelection }));
}

const selectedKeyRecords = (targets: readonly KeyTarget[]) =>
  targets.flatMap(({ clip, selection }) =>
    Object.entries(selection).flatMap(([param, times]) => (paramKeys(clip, param) ?? []).filter((k) => times.some((x) => Math.abs(k.t - x) <= KEY_TIME_TOLERANCE))),
  );

const TRANSFORM_ROWS: Readonly<Record<string, readonly string[]>> = {
  "ae.keyPosition": ["x", "y"],
  "ae.keyScale": ["scale"],
  "ae.keyRotation": ["rot"],
  "ae.keyOpacity": ["opacity"],
  "ae.keyAnchor": ["ax", "ay"],
};

/** A key with the current value at timeline time t on each parameter. */
function keysAtPlayhead(clip: TimelineClip, params: readonly string[], t: number): ClipPatch {
  const u = sourceTime(clip, t);
  return chainPatches(
    clip,
    params.map((p) => (cur: TimelineClip) => setParamKeys(cur, p, setKey(paramKeys(cur, p), u, paramValue(cur, p, t)))),
  );
}

/** The playhead's jump to the nearest key before (direction < 0) or after it. */
export function jumpTarget(clips: readonly TimelineClip[], at: number, direction: number): number | undefined {
  let best: number | undefined;
  for (const clip of clips) {
    for (const p of animatedParams(clip)) {
      const k = adjacentKey(clip, p, at, direction);
      if (k !== undefined && (best === undefined || (direction < 0 ? k > best : k < best))) best = k;
    }
  }
  return best;
}

export function keyframeCommands(ctx: KeyCommandContext): Record<string, AeCommand> {
  const targets = () => selectionTargets(ctx.clips(), ctx.selection());
  const hasKeys = () => ctx.selection().size > 0;
  const eachTarget = (change: (t: KeyTarget) => ClipPatch) => {
    for (const target of targets()) ctx.patch(target.clip.id, change(target));
  };
  const ease = (side: "in" | "out" | "both"): AeCommand => ({ run: () => eachTarget(({ clip, selection }) => easeKeys(clip, selection, side)), enabled: hasKeys });
  const selectedClips = () => {
    const ids = new Set(ctx.selectedClipIds());
    return ctx.clips().filter((c) => ids.has(c.id));
  };
  const nudge = (frames: number): AeCommand => ({
    enabled: hasKeys,
    run: () => {
      const dt = frames / (ctx.fps() || 25);
      const next = new Set<string>();
      for (const { clip, selection } of targets()) {
        const steps = Object.entries(selection).map(([param, times]) => (cur: TimelineClip) => moveKeys(cur, param, times, dt));
        const d = dt * clockFactor(clip);
        for (const [param, times] of Object.entries(selection)) for (const x of times) next.add(keyId(clip.id, param, roundKeyTime(x + d)));
        ctx.patch(clip.id, chainPatches(clip, steps));
      }
      ctx.setSelection(next);
    },
  });
  const jump = (direction: number): AeCommand => ({
    run: () => {
      const pool = selectedClips().length > 0 ? selectedClips() : ctx.clips();
      const t = jumpTarget(pool, ctx.playhead(), direction);
      if (t !== undefined) ctx.seek(t);
    },
  });
  const commands: Record<string, AeCommand> = {
    "ae.easyEase": ease("both"),
    "ae.easyEaseIn": ease("in"),
    "ae.easyEaseOut": ease("out"),
    "ae.toggleHold": {
      enabled: hasKeys,
      run: () => {
        const all = targets();
        const release = selectedKeyRecords(all).every((k) => k.ki === "hold");
        for (const { clip, selection } of all) {
          const steps = Object.entries(selection).map(([param, times]) => (cur: TimelineClip) => setParamKeys(cur, param, setKeysHold(paramKeys(cur, param), times, !release)));
          ctx.patch(clip.id, chainPatches(clip, steps));
        }
      },
    },
    "ae.keyInterp": { run: () => ctx.openDialog("interp"), enabled: hasKeys },
    "ae.keyVelocity": { run: () => ctx.openDialog("velocity"), enabled: hasKeys },
    "ae.selectAllKeys": {
      run: () => {
        const ids = new Set<string>();
        for (const clip of selectedClips().length > 0 ? selectedClips() : ctx.clips()) {
          for (const p of animatedParams(clip)) for (const k of paramKeys(clip, p) ?? []) ids.add(keyId(clip.id, p, k.t));
        }
        ctx.setSelection(ids);
      },
    },
    "ae.nudgeKeyLeft": nudge(-1),
    "ae.nudgeKeyRight": nudge(1),
    "ae.nudgeKeyLeft10": nudge(-10),
    "ae.nudgeKeyRight10": nudge(10),
    "ae.autoKey": { run: () => setAutoKey(!autoKeyOn()), checked: autoKeyOn },
    "ae.prevKey": jump(-1),
    "ae.nextKey": jump(1),
    "ae.graphEditor": { run: () => ctx.toggleGraphEditor() },
    "ae.addExpression": {
      enabled: () => {
        const f = ctx.focusedRow?.();
        return !!f && canHaveExpression(f.clip, f.row);
      },
      run: () => {
        const f = ctx.focusedRow?.();
        if (!f) return;
        const has = rowParts(f.clip, f.row).some((p) => paramModifier(f.clip, p)?.type === "expr");
        ctx.patch(f.clip.id, has ? removeExpression(f.clip, f.row) : setExpression(f.clip, f.row, defaultExpressionText(f.clip, f.row), true));
      },
    },
    "ae.exprToKeys": {
      enabled: () => {
        const f = ctx.focusedRow?.();
        return !!f && rowParts(f.clip, f.row).every((p) => paramModifier(f.clip, p)?.type === "expr");
      },
      run: () => {
        const f = ctx.focusedRow?.();
        if (f) ctx.patch(f.clip.id, convertExpressionToKeys(f.clip, f.row, ctx.composition?.()));
      },
    },
  };
  for (const [id, params] of Object.entries(TRANSFORM_ROWS)) {
    commands[id] = {
      enabled: () => ctx.selectedClipIds().length > 0,
      run: () => {
        for (const clip of selectedClips()) ctx.patch(clip.id, keysAtPlayhead(clip, params, ctx.playhead()));
      },
    };
  }
  return commands;
}
