import { describe, expect, it } from "vitest";
import { clip, tl } from "../../montage/fixture.test-util";
import { toggleBypass } from "./keyActions";
import { cutLayout, trackTag } from "./layout";
import { rangeFrom } from "./menus";

describe("ruler menu work area", () => {
  it.each([
    // edge, t, range before, content end → range after
    ["a", 2, null, 10, { a: 2, b: 10 }],
    ["a", 12, null, 10, { a: 12, b: 12.04 }],
    ["a", 2, { a: 1, b: 5 }, 10, { a: 2, b: 5 }],
    ["b", 3, null, 10, { a: 0, b: 3 }],
    ["b", 3, { a: 5, b: 8 }, 10, { a: 2.96, b: 3 }],
  ] as const)("%s at %s from %o", (edge, t, range, end, want) => {
    const out = rangeFrom({ fps: 25, range: range ? { ...range } : null }, t, edge, end);
    expect(out.a).toBeCloseTo(want.a);
    expect(out.b).toBeCloseTo(want.b);
  });
});

describe("effect bypass", () => {
  it("switches every effect off and, pressed again, exactly the ones that were on back on", () => {
    const fx = (id: string, on: boolean) => ({ id, type: "blur", on });
    const t = tl({ clips: [clip("a", "v1", 0, 2, { effects: [fx("e1", true), fx("e2", false)] }), clip("b", "v1", 3, 2, { effects: [fx("e3", true)] })] });
    const off = toggleBypass(t, undefined);
    expect(off.tl.clips.flatMap((c) => c.effects!.map((e) => e.on))).toEqual([false, false, false]);
    const back = toggleBypass(off.tl, off.held);
    expect(back.tl.clips.flatMap((c) => c.effects!.map((e) => e.on))).toEqual([true, false, true]);
    expect(back.held).toBeUndefined();
  });
});

describe("cut layout", () => {
  it("puts the top video lane first with its adjustment row, then the splitter and the audio lanes", () => {
    const t = tl({ clips: [] });
    const withAdjust = { ...t, adjust: [{ id: "j", above: "v2", scope: "all" as const, at: 0, in: 0, out: 4, effects: [], color: null, masks: [], kf: null, kfMod: null }] };
    const l = cutLayout({ ...withAdjust, tracks: withAdjust.tracks.map((x) => (x.id === "a1" ? { ...x, h: 10 } : x)) });
    expect(l.rows.map((r) => (r.kind === "lane" || r.kind === "adjust" ? `${r.kind}:${r.track.id}:${r.height}` : r.kind))).toEqual([
      "newVideo",
      "adjust:v2:16",
      "lane:v2:46",
      "adjust:v1:7",
      "lane:v1:46",
      "splitter",
      "lane:a1:14",
      "lane:a2:23",
      "newAudio",
    ]);
    expect(t.tracks.map((x) => trackTag(t.tracks, x))).toEqual(["V1", "V2", "A1", "A2"]);
  });
});

describe("layer mark menu", () => {
  it("offers binding only with animated parameters and removes the mark as one step", async () => {
    const { openEditorPage, resetEditorPagesForTests } = await import("../editorPages");
    const { layerMarkMenu } = await import("./menus");
    const { menuActions } = await import("./menu");
    const page = openEditorPage("u:lm", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "c", trackId: "v1", at: 1, out: 4, marks: [{ id: "m", u: 2, name: "Удар" }] }] }), () => undefined);
    const entries = menuActions(layerMarkMenu(page, "c", "m", () => undefined));
    expect(entries.find((e) => e.label.startsWith("Привязать"))!.disabled).toBe(true);
    entries.find((e) => e.label === "Убрать метку")!.run();
    expect(page.session.timeline().clips[0]!.marks ?? []).toHaveLength(0);
    page.session.undo();
    expect(page.session.timeline().clips[0]!.marks).toHaveLength(1);
    resetEditorPagesForTests();
  });

  it("with animation in two groups binds one group alone; each entry counts its keys", async () => {
    const { openEditorPage, resetEditorPagesForTests } = await import("../editorPages");
    const { layerMarkMenu } = await import("./menus");
    const { menuActions } = await import("./menu");
    const k = (...ts: number[]) => ts.map((t) => ({ t, v: t, ki: "lin", eo: [1 / 3, 1 / 3], ei: [2 / 3, 2 / 3] }));
    const clip = { id: "c", trackId: "v1", at: 0, out: 4, effects: [{ id: "e1", type: "blur", sigma: 2 }], kf: { opacity: k(0, 1, 2), rot: k(0, 2), "fx:e1:sigma": k(1, 2) }, marks: [{ id: "m", u: 1, name: "" }] };
    const page = openEditorPage("u:lm2", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [clip] }), () => undefined);
    const entries = menuActions(layerMarkMenu(page, "c", "m", () => undefined));
    const groups = entries.filter((e) => e.attr?.startsWith("bind:")).map((e) => [e.label, e.hint]);
    expect(groups).toEqual([["Слой", "ключей: 5"], ["Размытие", "ключей: 2"]]);
    entries.find((e) => e.attr === "bind:Размытие")!.run();
    expect(page.session.timeline().clips[0]!.marks![0]!.bind).toEqual(["fx:e1:sigma"]);
    resetEditorPagesForTests();
  });
});
