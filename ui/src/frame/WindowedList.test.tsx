// @vitest-environment jsdom
import { act, createRef } from "react";
import { describe, expect, it } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import { scrollFor, windowRange, WindowedList, type WindowedListHandle } from "./WindowedList";

describe("windowed list", () => {
  it.each([
    // count, row, top, height, overscan → drawn rows
    [20000, 24, 0, 240, 2, [0, 12]],
    [20000, 24, 2400, 240, 2, [98, 112]],
    [20000, 24, 24 * 19990, 240, 2, [19988, 20000]],
    [5, 24, 0, 240, 2, [0, 5]],
    [0, 24, 0, 240, 2, [0, 0]],
    // A list past its end after it shrank draws nothing rather than a bad range.
    [10, 24, 24 * 50, 240, 2, [10, 10]],
  ])("%i rows of %ipx scrolled to %i in %ipx (overscan %i) draw %j", (count, row, top, height, over, want) => {
    expect(windowRange(count, row, top, height, over)).toEqual(want);
  });

  it.each([
    // index, top, height → the new scroll position (null: already whole in view)
    [5, 0, 240, null],
    [9, 0, 240, null],
    [10, 0, 240, 24],
    [3, 240, 240, 72],
    [100, 0, 240, 24 * 101 - 240],
  ])("row %i seen from %i in %ipx scrolls to %s", (index, top, height, want) => {
    expect(scrollFor(index, 24, top, height)).toBe(want);
  });

  const view = mountRoot();

  it("draws a screenful of a long list and brings a far row into the drawn window", () => {
    const ref = createRef<WindowedListHandle>();
    view.render(<WindowedList ref={ref} count={20000} rowHeight={24} renderRow={(i) => <div key={i} data-row={i} />} />);
    const drawn = () => [...view.host.querySelectorAll("[data-row]")].map((r) => Number(r.getAttribute("data-row")));
    expect(drawn().length).toBeGreaterThan(0);
    expect(drawn().length).toBeLessThan(100);
    expect(drawn()).not.toContain(15000);
    act(() => ref.current!.scrollToIndex(15000));
    expect(drawn()).toContain(15000);
  });
  it("a head held over the rows shortens the view: a row brought up lands below it, and the window covers the rest", () => {
    const ref = createRef<WindowedListHandle>();
    view.render(<WindowedList ref={ref} data-list count={1000} rowHeight={24} overscan={0} head={<input data-find />} renderRow={(i) => <div key={i} data-row={i} />} />);
    const box = view.host.querySelector<HTMLElement>("[data-list]")!;
    const head = view.host.querySelector<HTMLElement>("[data-find]")!.parentElement!;
    expect(box.firstElementChild).toBe(head);
    Object.defineProperty(box, "clientHeight", { configurable: true, value: 240 });
    Object.defineProperty(head, "offsetHeight", { configurable: true, value: 48 });
    // 192 px of rows are in view below the head: row 7 is the last whole one.
    act(() => ref.current!.scrollToIndex(7));
    expect(box.scrollTop).toBe(0);
    act(() => ref.current!.scrollToIndex(8));
    expect(box.scrollTop).toBe(24);
    act(() => ref.current!.scrollToIndex(500));
    expect(box.scrollTop).toBe(24 * 501 - 192);
    act(() => box.dispatchEvent(new Event("scroll")));
    expect(box.getAttribute("data-window")).toBe(`${501 - 8}:501`);
  });
});
