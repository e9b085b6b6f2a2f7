// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { patchUiPrefs } from "../../core/settings/ui";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests, setSelection, setTime } from "../editorPages";
import { publishTime } from "../../media/viewer/timeStore";
import { updateViewer, viewerStateOf } from "../viewer/viewerState";
import { Timeline } from "./Timeline";

afterEach(() => (resetEditorPagesForTests(), patchUiPrefs({ editTlMode: "cut" })));
const view = mountRoot();

const PROJECT = JSON.stringify({
  fps: 25,
  w: 1280,
  h: 720,
  tracks: [
    { id: "v1", kind: "video" },
    { id: "a1", kind: "audio" },
  ],
  clips: [
    { id: "c1", trackId: "v1", at: 0, out: 4 },
    { id: "c2", trackId: "v1", at: 6, out: 2 },
  ],
});

const page = () => openEditorPage("u1:p1", PROJECT, () => undefined);
const key = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));

describe("Timeline", () => {
  it("draws cut mode with its lanes, clips and playhead", () => {
    const p = page();
    view.render(<Timeline page={p} />);
    const root = view.host.querySelector("[data-timeline]")!;
    expect(root.getAttribute("data-mode")).toBe("cut");
    expect(view.host.querySelector("[data-track-id='v1']")).not.toBeNull();
    expect([...view.host.querySelectorAll("[data-track-id='v1'] [data-clip-id]")].map((e) => e.getAttribute("data-clip-id"))).toEqual(["c1", "c2"]);
    act(() => setTime(p, 2));
    expect(view.host.querySelector("[data-playhead]")!.getAttribute("data-playhead")).toBe("2.0000");
  });

  it("the playhead follows the published time while the viewer plays and the page time once stopped", () => {
    const p = page();
    view.render(<Timeline page={p} />);
    const head = () => view.host.querySelector("[data-playhead]")!.getAttribute("data-playhead");
    act(() => (setTime(p, 1), updateViewer(p.key, { play: { playing: true, rate: 1 } })));
    act(() => publishTime(3.5));
    expect(head()).toBe("3.5000");
    act(() => publishTime(3.75));
    expect(head()).toBe("3.7500");
    act(() => updateViewer(p.key, { play: { playing: false, rate: 1 } }));
    expect(head()).toBe("1.0000");
  });

  it("a frame step while playing stops playback and steps from where it was", () => {
    const p = page();
    view.render(<Timeline page={p} />);
    act(() => (setTime(p, 1), updateViewer(p.key, { play: { playing: true, rate: 1 } }), publishTime(2)));
    view.host.querySelector<HTMLElement>("[data-timeline]")!.focus();
    key({ code: "ArrowRight", key: "ArrowRight" });
    expect(viewerStateOf(p.key).play.playing).toBe(false);
    expect(p.time).toBeCloseTo(2 + 1 / 25, 9);
  });

  it("splits the selection with the split key and undoes it in one step", () => {
    const p = page();
    view.render(<Timeline page={p} />);
    act(() => (setSelection(p, ["c1"]), setTime(p, 1)));
    key({ code: "KeyB", key: "b", ctrlKey: true });
    expect(p.session.timeline().clips).toHaveLength(3);
    key({ code: "KeyZ", key: "z", ctrlKey: true });
    expect(p.session.timeline().clips).toHaveLength(2);
  });

  it("ignores the editor's keys while a text field has focus, and Tab switches modes only with the timeline focused", () => {
    const p = page();
    view.render(
      <>
        <input data-outside />
        <Timeline page={p} />
      </>,
    );
    const input = view.host.querySelector<HTMLInputElement>("[data-outside]")!;
    act(() => (setSelection(p, ["c1"]), setTime(p, 1)));
    act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, code: "KeyB", ctrlKey: true })));
    expect(p.session.timeline().clips).toHaveLength(2);
    key({ code: "Tab", key: "Tab" });
    expect(view.host.querySelector("[data-timeline]")!.getAttribute("data-mode")).toBe("cut");
    act(() => view.host.querySelector<HTMLElement>("[data-timeline]")!.focus());
    key({ code: "Tab", key: "Tab" });
    expect(view.host.querySelector("[data-timeline]")!.getAttribute("data-mode")).toBe("fx");
    expect(view.host.querySelector("[data-layer-row='c1']")).not.toBeNull();
  });
});

describe("copying effects with the keys in cut mode", () => {
  it("Mod+Shift+C copies the selection's effects; the paste adds them to the selected clip in one step until clips are copied", async () => {
    const p = openEditorPage("u1:p3", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "a", trackId: "v1", at: 0, out: 2, effects: [{ id: "e1", type: "blur", radius: 3 }] }, { id: "b", trackId: "v1", at: 4, out: 2 }] }), () => undefined);
    view.render(<Timeline page={p} />);
    const fx = () => (p.session.timeline().clips.find((c) => c.id === "b")!.effects ?? []).map((e) => e.type);
    act(() => setSelection(p, ["a"]));
    key({ code: "KeyC", key: "C", ctrlKey: true, shiftKey: true });
    act(() => setSelection(p, ["b"]));
    key({ code: "KeyV", key: "v", ctrlKey: true });
    await vi.waitFor(() => expect(fx()).toEqual(["blur"]));
    key({ code: "KeyZ", key: "z", ctrlKey: true });
    expect(fx()).toEqual([]);
    // A copy of clips since: the paste pastes the clip.
    key({ code: "KeyC", key: "c", ctrlKey: true });
    await act(async () => undefined);
    act(() => setTime(p, 8));
    key({ code: "KeyV", key: "v", ctrlKey: true });
    await vi.waitFor(() => expect(p.session.timeline().clips).toHaveLength(3));
    expect(fx()).toEqual([]);
  });
});

describe("keyframe rows in cut mode", () => {
  it("the head's key button opens the animated clips' rows below the lane and closes them again", () => {
    const p = openEditorPage("u1:p2", JSON.stringify({ fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "k", trackId: "v1", at: 0, out: 4, kf: { opacity: [{ t: 0, v: 0 }, { t: 1, v: 1 }] } }] }), () => undefined);
    view.render(<Timeline page={p} />);
    const button = () => view.host.querySelector<HTMLButtonElement>("[data-head='v1'] [data-head-btn='keys']")!;
    expect(button().textContent).toBe("◆1");
    act(() => button().click());
    expect(view.host.querySelector("[data-key-row='k:opacity']")).not.toBeNull();
    act(() => button().click());
    expect(view.host.querySelector("[data-key-row='k:opacity']")).toBeNull();
  });
});
