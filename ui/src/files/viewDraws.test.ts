// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

// A video whose sought frame is presented a while after its seek ended, as
// on a loaded machine: black until then.
let shownAt = 0;
vi.mock("./videoFrames", () => ({
  withVideo: async (_src: unknown, _limit: number, use: (v: HTMLVideoElement) => Promise<unknown>) =>
    use({ videoWidth: 64, duration: 10, currentTime: 0 } as unknown as HTMLVideoElement),
  seekTo: async () => undefined,
  frameIsBlack: () => Date.now() < shownAt,
}));
vi.mock("../core/bridge", () => ({ invoke: async () => null, listen: async () => () => undefined }));

const { viewDraws } = await import("./viewProxy");

// The test waits on the clock between looks at the frame: fake timers run its seconds at once.
const draws = async (path: string) => {
  const answer = viewDraws(path);
  await vi.runAllTimersAsync();
  return answer;
};

describe("viewDraws", () => {
  afterEach(() => vi.useRealTimers());

  it("waits for a sought frame that is shown late rather than calling the film black", async () => {
    vi.useFakeTimers();
    shownAt = Date.now() + 500;
    expect(await draws("/m/late.webm")).toBe(true);
  });

  it("calls a film that stays black black", async () => {
    vi.useFakeTimers();
    shownAt = Number.POSITIVE_INFINITY;
    expect(await draws("/m/black.mp4")).toBe(false);
  });
});
