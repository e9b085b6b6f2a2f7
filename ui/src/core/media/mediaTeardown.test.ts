// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { whenSettled } from "./mediaTeardown";

/** Only what whenSettled reads of an element. */
function element(networkState: number, readyState: number, error: MediaError | null = null): HTMLMediaElement {
  const target = new EventTarget() as HTMLMediaElement;
  return Object.assign(target, { networkState, readyState, error, NETWORK_LOADING: 2, HAVE_CURRENT_DATA: 2 });
}

describe("whenSettled", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ["loads nothing", element(0, 0)],
    ["has no source", element(3, 0)],
    ["has its first frame", element(2, 2)],
    ["loaded its file whole", element(1, 4)],
    ["failed", element(2, 0, { code: 4 } as MediaError)],
  ])("an element that %s is emptied at once", (_, media) => {
    const then = vi.fn();
    whenSettled(media, then);
    expect(then).toHaveBeenCalledTimes(1);
  });

  it.each(["loadeddata", "error"])("an element opening its file waits for %s, once", (event) => {
    const media = element(2, 1);
    const then = vi.fn();
    whenSettled(media, then);
    vi.advanceTimersByTime(4000);
    expect(then).not.toHaveBeenCalled();
    media.dispatchEvent(new Event(event));
    media.dispatchEvent(new Event("loadeddata"));
    vi.advanceTimersByTime(10000);
    expect(then).toHaveBeenCalledTimes(1);
  });

  it("an element that never opens its file is emptied after the bound", () => {
    const media = element(2, 0);
    const then = vi.fn();
    whenSettled(media, then, 5000);
    vi.advanceTimersByTime(4999);
    expect(then).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    media.dispatchEvent(new Event("error"));
    expect(then).toHaveBeenCalledTimes(1);
  });
});
