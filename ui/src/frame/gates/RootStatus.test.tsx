// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { RootStatus } from "./RootStatus";
import { askKeep, rootNote, showOpenOutcome, showOpening } from "./status";

let data: KestrixDocument;
const persist = vi.fn((doc: KestrixDocument) => void (data = doc));

beforeEach(() => {
  vi.useFakeTimers();
  data = { ...defaultDocument(), units: [{ id: "u1", name: "Эскиз" }, { id: "u2", name: "Другая" }] };
  persist.mockClear();
});
afterEach(() => {
  vi.useRealTimers();
});
const view = mountRoot();
beforeEach(() => {
  const store = { getState: () => ({ data, persist }) };
  view.render(<RootStatus store={store} wakeBar={<div data-wake-bar />} />);
});
afterEach(() => {
  act(() => {
    askKeep(null);
    showOpening(null);
  });
});

const q = (sel: string) => view.host.querySelector<HTMLElement>(sel);

describe("root status lines", () => {
  it("a note lives 7000 ms; a newer one starts its own time", () => {
    act(() => rootNote("первая"));
    act(() => vi.advanceTimersByTime(5000));
    act(() => rootNote("вторая"));
    act(() => vi.advanceTimersByTime(6999));
    expect(q("[data-root-note]")?.textContent).toBe("вторая");
    act(() => vi.advanceTimersByTime(1));
    expect(q("[data-root-note]")).toBeNull();
  });

  it("a click removes the note; an empty note is ignored", () => {
    act(() => rootNote("   "));
    expect(q("[data-root-note]")).toBeNull();
    act(() => rootNote("текст"));
    act(() => q("[data-root-note]")!.click());
    expect(q("[data-root-note]")).toBeNull();
  });

  it("the opening banner names the unit above the wake bar", () => {
    act(() => showOpening("Эскиз"));
    expect(q("[data-root-opening]")?.textContent).toBe("«Эскиз» открывается…");
    expect(q("[data-root-opening] [data-wake-bar]")).not.toBeNull();
  });

  it.each([
    ["[data-keep-yes]", true],
    ["[data-keep-no]", false],
  ])("the keep answer %s sets ask to %s on that unit only", (button, ask) => {
    act(() => showOpenOutcome({ note: null, keep: { unitId: "u1", name: "Эскиз" } }));
    expect(q("[data-root-keep]")?.textContent).toContain("Оставить «Эскиз» в списке проектов?");
    act(() => q(button)!.click());
    expect(q("[data-root-keep]")).toBeNull();
    expect(persist).toHaveBeenCalledOnce();
    expect(data.units).toEqual([{ id: "u1", name: "Эскиз", ask }, { id: "u2", name: "Другая" }]);
  });
});
