import { describe, expect, it, vi } from "vitest";
import type { TimelineClip } from "../../../montage/clip";
import type { ClipPatch } from "../../../montage/params/clipparams";
import { normalizeKeys } from "../../../montage/params/keyframes";
import { keyframeCommands, type KeyCommandContext } from "./commands";

const keys = (kind: string, ...times: number[]) => normalizeKeys(times.map((t) => ({ t, v: t * 10, ki: kind })))!;

function context(clips: TimelineClip[], selection: string[], selected: string[] = []) {
  let current = clips;
  let sel: ReadonlySet<string> = new Set(selection);
  const ctx: KeyCommandContext = {
    clips: () => current,
    selectedClipIds: () => selected,
    selection: () => sel,
    setSelection: (ids) => (sel = ids),
    playhead: () => 1.5,
    fps: () => undefined,
    patch: (id: string, patch: ClipPatch) => (current = current.map((c) => (c.id === id ? { ...c, ...patch } : c))),
    seek: vi.fn(),
    openDialog: vi.fn(),
    toggleGraphEditor: vi.fn(),
  };
  return { ctx, clips: () => current, selection: () => sel };
}

describe("keyframe commands", () => {
  it("toggle hold across clips: a mixed selection all hold, then all released", () => {
    const c = context(
      [
        { id: "a", at: 0, in: 0, out: 5, kf: { x: keys("hold", 0, 1) } },
        { id: "b", at: 0, in: 0, out: 5, kf: { x: keys("lin", 0, 1) } },
      ],
      ["a|x|0", "b|x|0"],
    );
    const cmds = keyframeCommands(c.ctx);
    cmds["ae.toggleHold"]!.run();
    expect(c.clips().map((clip) => clip.kf!.x![0]!.ki)).toEqual(["hold", "hold"]);
    cmds["ae.toggleHold"]!.run();
    expect(c.clips().map((clip) => clip.kf!.x![0]!.ki)).toEqual(["bez", "lin"]);
  });

  it("easy ease, enabled only with a key selection", () => {
    const c = context([{ id: "a", at: 0, in: 0, out: 5, kf: { x: keys("lin", 0, 1, 2) } }], ["a|x|1"]);
    const cmds = keyframeCommands(c.ctx);
    cmds["ae.easyEase"]!.run();
    expect(c.clips()[0]!.kf!.x![1]!.eo).toEqual([0.3333, 0]);
    expect(keyframeCommands(context([], []).ctx)["ae.easyEase"]!.enabled!()).toBe(false);
  });

  it("nudges the selected keys a frame at 25 fps (ten with the big step), the selection following", () => {
    const c = context([{ id: "a", at: 0, in: 0, out: 5, kf: { x: keys("lin", 0, 1) } }], ["a|x|1"]);
    const cmds = keyframeCommands(c.ctx);
    cmds["ae.nudgeKeyRight"]!.run();
    expect(c.clips()[0]!.kf!.x!.map((k) => k.t)).toEqual([0, 1.04]);
    cmds["ae.nudgeKeyLeft10"]!.run();
    expect(c.clips()[0]!.kf!.x!.map((k) => k.t)).toEqual([0, 0.64]);
    expect([...c.selection()]).toEqual(["a|x|0.64"]);
  });

  it("jumps to the nearest key of the selected clips, or of all clips", () => {
    const clips: TimelineClip[] = [
      { id: "a", at: 0, in: 0, out: 5, kf: { x: keys("lin", 0, 3) } },
      { id: "b", at: 0, in: 0, out: 5, kf: { opacity: keys("lin", 1, 2) } },
    ];
    const all = context(clips, []);
    keyframeCommands(all.ctx)["ae.nextKey"]!.run();
    keyframeCommands(all.ctx)["ae.prevKey"]!.run();
    expect(vi.mocked(all.ctx.seek).mock.calls).toEqual([[2], [1]]);
    const onlyA = context(clips, [], ["a"]);
    keyframeCommands(onlyA.ctx)["ae.nextKey"]!.run();
    expect(vi.mocked(onlyA.ctx.seek).mock.calls).toEqual([[3]]);
  });

  it("sets position keys on the selected clips at the playhead with their current values", () => {
    const c = context([{ id: "a", at: 0, in: 0, out: 5, x: 7, y: 9 }], [], ["a"]);
    keyframeCommands(c.ctx)["ae.keyPosition"]!.run();
    expect(c.clips()[0]!.kf).toMatchObject({ x: [{ t: 1.5, v: 7 }], y: [{ t: 1.5, v: 9 }] });
  });

  it("adds the default expression to the focused row, then removes it", () => {
    const c = context([{ id: "a", at: 0, in: 0, out: 5, x: 3 }], []);
    c.ctx.focusedRow = () => ({ clip: c.clips()[0]!, row: "x" });
    const cmds = keyframeCommands(c.ctx);
    expect(cmds["ae.exprToKeys"]!.enabled!()).toBe(false);
    cmds["ae.addExpression"]!.run();
    expect(c.clips()[0]!.kfMod!.x).toMatchObject({ type: "expr", on: true });
    expect(cmds["ae.exprToKeys"]!.enabled!()).toBe(true);
    cmds["ae.addExpression"]!.run();
    expect(c.clips()[0]!.kfMod ?? null).toBeNull();
  });
});
