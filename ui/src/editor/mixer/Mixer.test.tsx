// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests, setTime } from "../editorPages";
import { Mixer } from "./Mixer";

afterEach(() => resetEditorPagesForTests());
const view = mountRoot();

const content = (tracks: unknown[]) =>
  JSON.stringify({
    v: 3,
    timelines: [{ id: "c1", name: "Сцена", fps: 25, w: 1920, h: 1080, master: 1, tracks, clips: [{ id: "k", trackId: "a1", sourceId: "s1", at: 0, in: 0, out: 4 }] }],
    activeId: "c1",
    sources: [{ id: "s1", kind: "media", name: "a.wav", duration: 4, peaks: [0.5, 0.5], hasAudio: true }],
  });
const AUDIO = [
  { id: "v1", kind: "video", name: "Видео 1" },
  { id: "a1", kind: "audio", name: "Голос", muted: true, gain: 1 },
  { id: "a2", kind: "audio", name: "Музыка" },
];

function mount(tracks: unknown[] = AUDIO) {
  const page = openEditorPage("u:p", content(tracks), () => undefined);
  view.render(<Mixer page={page} />);
  return page;
}

const strip = (id: string) => view.host.querySelector<HTMLElement>(`[data-mixer-strip="${id}"]`)!;
const fire = (el: Element, type: string, clientY = 0) => act(() => void el.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientY })));

/** A fader 100 px high from y 100 to 200. */
function fader(id: string): HTMLElement {
  const el = strip(id).querySelector<HTMLElement>("[data-mixer-fader]")!;
  el.getBoundingClientRect = () => ({ top: 100, bottom: 200, height: 100, left: 0, right: 52, width: 52, x: 0, y: 100, toJSON: () => ({}) });
  return el;
}

describe("the mixer", () => {
  it("shows the master and one strip per audio track, in track order", () => {
    mount();
    expect([...view.host.querySelectorAll("[data-mixer-strip]")].map((e) => e.getAttribute("data-mixer-strip"))).toEqual(["master", "a1", "a2"]);
    expect(strip("master").textContent).toContain("Мастер");
    expect(strip("a1").querySelector("[data-mixer-value]")!.textContent).toBe("выкл");
    expect(strip("a2").querySelector("[data-mixer-value]")!.textContent).toBe("0.0");
    // The master has no meter; the muted track has no level.
    expect(strip("master").querySelector("[data-mixer-meter]")).toBeNull();
    expect(strip("a1").querySelector("[data-mixer-meter]")!.textContent).toBe("—");
    expect(view.host.textContent).not.toContain("Звуковых дорожек нет");
  });

  it("a drag sets the gain on every move, unmutes the track and makes one undo step", () => {
    const page = mount();
    const el = fader("a1");
    fire(el, "pointerdown", 150);
    fire(el, "pointermove", 100);
    expect(page.session.timeline().tracks.find((t) => t.id === "a1")).toMatchObject({ muted: false });
    expect(page.session.timeline().tracks.find((t) => t.id === "a1")!.gain).toBeCloseTo(Math.pow(10, 12 / 20), 6);
    fire(el, "pointermove", 250);
    fire(el, "pointerup", 250);
    const a1 = page.session.timeline().tracks.find((t) => t.id === "a1")!;
    expect(a1.gain).toBe(0);
    expect(strip("a1").querySelector("[data-mixer-value]")!.textContent).toBe("−∞");
    act(() => void page.session.undo());
    expect(page.session.timeline().tracks.find((t) => t.id === "a1")).toMatchObject({ muted: true, gain: 1 });
    expect(page.session.canUndo()).toBe(false);
  });

  it("a press without a move changes nothing; a double click and the reset button set 0 dB", () => {
    const page = mount();
    const el = fader("master");
    fire(el, "pointerdown", 190);
    fire(el, "pointerup", 190);
    expect(page.session.canUndo()).toBe(false);
    const reset = strip("master").querySelector<HTMLButtonElement>("[data-mixer-reset]")!;
    expect(reset.disabled).toBe(true);
    fire(el, "pointerdown", 120);
    fire(el, "pointermove", 120);
    fire(el, "pointerup", 120);
    expect(page.session.timeline().master).toBeCloseTo(Math.pow(10, (-60 + 0.8 * 72) / 20), 6);
    expect(reset.disabled).toBe(false);
    fire(el, "dblclick");
    expect(page.session.timeline().master).toBe(1);
    fire(el, "pointerdown", 120);
    fire(el, "pointermove", 110);
    fire(el, "pointerup", 110);
    fire(reset, "click");
    expect(page.session.timeline().master).toBe(1);
  });

  it("the mute button toggles the track and its tooltip", () => {
    const page = mount();
    const button = () => strip("a2").querySelector<HTMLButtonElement>("[data-mixer-mute]")!;
    expect(button().title).toBe("Приглушить дорожку");
    fire(button(), "click");
    expect(page.session.timeline().tracks.find((t) => t.id === "a2")!.muted).toBe(true);
    expect(button().title).toBe("Включить дорожку");
  });

  it("the meter follows the playhead", () => {
    const page = mount([{ id: "a1", kind: "audio", name: "Голос" }]);
    expect(strip("a1").querySelector("[data-mixer-meter]")!.textContent).toBe("−6.0");
    act(() => setTime(page, 5));
    expect(strip("a1").querySelector("[data-mixer-meter]")!.textContent).toBe("—");
  });

  it("without audio tracks says there is nothing to adjust", () => {
    mount([{ id: "v1", kind: "video" }]);
    expect(view.host.querySelectorAll("[data-mixer-strip]")).toHaveLength(1);
    expect(view.host.textContent).toContain("Звуковых дорожек нет — регулировать нечего.");
  });
});
