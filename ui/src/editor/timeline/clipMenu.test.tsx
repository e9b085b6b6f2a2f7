// @vitest-environment jsdom
// The clip menu's effects submenu and the canvas unlink, as the timeline
// draws the menu: a submenu opens in the menu's place and comes back.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests, setSelection } from "../editorPages";
import { menuActions, type TlMenuEntry } from "./menu";
import { clipEnd, frameOf } from "../../montage";
import { clipAfter, clipMenu } from "./menus";
import { Timeline } from "./Timeline";

const view = mountRoot();
afterEach(() => resetEditorPagesForTests());

const PROJECT = JSON.stringify({
  fps: 25,
  tracks: [
    { id: "v1", kind: "video" },
    { id: "a1", kind: "audio" },
  ],
  sources: [
    { id: "sv", kind: "media", name: "clip.mp4", hasVideo: true, hasAudio: true, dur: 10 },
    { id: "sa", kind: "media", name: "voice.wav", hasVideo: false, hasAudio: true, dur: 10 },
  ],
  clips: [
    { id: "c1", trackId: "v1", sourceId: "sv", at: 0, out: 4, cref: { pageId: "p", itemId: "i" }, crefType: "text" },
    { id: "c2", trackId: "v1", sourceId: "sv", at: 4, out: 4 },
    { id: "s1", trackId: "a1", sourceId: "sa", at: 0, out: 4 },
  ],
});

const page = () => openEditorPage("u:cm", PROJECT, () => undefined);
const sub = (entries: TlMenuEntry[], attr: string) => entries.find((e): e is Extract<TlMenuEntry, { sub: TlMenuEntry[] }> => e !== "-" && "sub" in e && e.attr === attr);
const attrs = (entries: TlMenuEntry[]) => menuActions(entries).map((e) => e.attr ?? "");

describe("the clip menu", () => {
  it("offers picture effects for a video clip and sound effects for a sound clip; one chosen goes onto the whole selection", () => {
    const p = page();
    setSelection(p, ["c1", "c2"]);
    const video = sub(clipMenu(p, "c1", "cut"), "effects")!;
    const sound = sub(clipMenu(p, "s1", "cut"), "effects")!;
    expect(attrs(video.sub)).toContain("effect:blur");
    expect(attrs(sound.sub)).not.toContain("effect:blur");
    expect(sound.sub.length).toBeGreaterThan(0);
    expect(attrs(sound.sub).some((a) => attrs(video.sub).includes(a))).toBe(false);
    menuActions(video.sub).find((e) => e.attr === "effect:blur")!.run();
    expect(p.session.timeline().clips.filter((c) => c.effects?.some((f) => f.type === "blur")).map((c) => c.id)).toEqual(["c1", "c2"]);
  });

  it("unlinks a canvas-bound layer, and offers that only on such a layer", () => {
    const p = page();
    expect(attrs(clipMenu(p, "c2", "cut"))).not.toContain("uncanvas");
    menuActions(clipMenu(p, "c1", "cut")).find((e) => e.attr === "uncanvas")!.run();
    const c1 = p.session.timeline().clips.find((c) => c.id === "c1")!;
    expect([c1.cref ?? null, c1.crefType ?? null]).toEqual([null, null]);
  });

  it("«Разобрать» is offered on a clip of a nested composition and puts its layers back onto the tracks as one step", () => {
    const text = JSON.stringify({
      v: 3,
      activeId: "root",
      sources: [{ id: "sc", kind: "comp", compId: "nest", name: "Вложенная", duration: 4, hasVideo: true }],
      timelines: [
        { id: "root", fps: 25, tracks: [{ id: "v1" }], clips: [{ id: "host", trackId: "v1", sourceId: "sc", at: 2, out: 4 }, { id: "plain", trackId: "v1", at: 7, out: 1, gen: { type: "solid" } }] },
        { id: "nest", fps: 25, tracks: [{ id: "w1" }], clips: [{ id: "in", trackId: "w1", at: 0.5, out: 2, gen: { type: "solid" } }] },
      ],
    });
    const p = openEditorPage("u:dc", text, () => undefined);
    expect(menuActions(clipMenu(p, "plain", "cut")).some((e) => e.label === "Разобрать")).toBe(false);
    menuActions(clipMenu(p, "host", "fx")).find((e) => e.label === "Разобрать")!.run();
    const clips = p.session.timeline().clips;
    expect(clips.some((c) => c.id === "host")).toBe(false);
    expect(clips.filter((c) => c.id !== "plain").map((c) => c.at)).toEqual([2.5]);
    p.session.undo();
    expect(p.session.timeline().clips.map((c) => c.id).sort()).toEqual(["host", "plain"]);
  });

  it("opens a submenu in the menu's place and comes back from it", () => {
    const p = page();
    view.render(<Timeline page={p} />);
    const clip = view.host.querySelector("[data-clip-id='c2']")!;
    act(() => void clip.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 10, clientY: 10, button: 2 })));
    const menu = () => document.querySelector("[data-tl-menu]");
    expect(menu()!.getAttribute("data-tl-menu")).toBe("clip");
    act(() => document.querySelector<HTMLElement>("[data-tl-item='effects']")!.click());
    expect(menu()!.getAttribute("data-tl-menu")).toBe("clip:sub");
    act(() => document.querySelector<HTMLElement>("[data-tl-item='back']")!.click());
    expect(menu()!.getAttribute("data-tl-menu")).toBe("clip");
    act(() => document.querySelector<HTMLElement>("[data-tl-item='effects']")!.click());
    act(() => document.querySelector<HTMLElement>("[data-tl-item='effect:blur']")!.click());
    expect(menu()).toBeNull();
    expect(p.session.timeline().clips.find((c) => c.id === "c2")!.effects).toHaveLength(1);
  });
});

describe("the transition partner", () => {
  it("is the first clip in the list starting within a frame of the clip's end on its track, as a scan of all clips finds", () => {
    // Starts a few hundredths apart around each end, several to a track, in shuffled order.
    let seed = 7;
    const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const clips = Array.from({ length: 300 }, (_, i) => ({ id: `k${i}`, trackId: `v${i % 3}`, at: Math.floor(rnd() * 40) + Math.round(rnd() * 6 - 3) * 0.02, out: 1 + Math.floor(rnd() * 3) }));
    const page = openEditorPage("u:partner", JSON.stringify({ fps: 25, tracks: ["v0", "v1", "v2"].map((id) => ({ id, kind: "video" })), clips }), () => undefined);
    const tl = page.session.timeline();
    const scan = (c: (typeof tl.clips)[number]) => tl.clips.find((x) => x.trackId === c.trackId && Math.abs(x.at - clipEnd(c)) < frameOf(tl));
    expect(tl.clips.filter((c) => scan(c)).length).toBeGreaterThan(20);
    for (const c of tl.clips) expect(clipAfter(tl, c)?.id).toBe(scan(c)?.id);
  });
});
