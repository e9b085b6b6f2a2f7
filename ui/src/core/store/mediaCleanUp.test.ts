// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
const readHome = vi.fn();
vi.mock("../native/workFiles", () => ({ workFileApi: { readHome: (...a: unknown[]) => readHome(...a) } }));

const { mediaCleanUp } = await import("./mediaCleanUp");
const { defaultDocument } = await import("../model/defaults");

const doc = {
  ...defaultDocument(),
  tasks: [{ id: "t1", title: "x", notes: "local-media://top.png" }],
  units: [{ id: "u1", name: "Спит", root: "/w/u1", file: "/w/u1/u1.qnproject", asleep: true }],
};
const gcCalls = () => invoke.mock.calls.filter(([c]) => c === "media_gc");

beforeEach(() => {
  invoke.mockReset();
  invoke.mockResolvedValue({ media: 0, proxies: 0, bytes: 0, too_new: 0 });
  readHome.mockReset();
  readHome.mockResolvedValue({ "areas/canvas.json": JSON.stringify({ items: [{ src: "local-media://asleep.png" }] }) });
});

describe("the media clean-up at start", () => {
  it("on the tenth start keeps what the document and a sleeping unit's work file use", async () => {
    expect(await mediaCleanUp(doc, 10, false)).toBe("sent");
    expect(gcCalls()).toHaveLength(1);
    const [, args] = gcCalls()[0]!;
    expect([...(args as { liveMedia: string[] }).liveMedia].sort()).toEqual(["asleep.png", "top.png"]);
  });

  it("collects nothing when a work file cannot be read", async () => {
    readHome.mockRejectedValue("No such file or directory (os error 2)");
    expect(await mediaCleanUp(doc, 20, false)).toBe("skipped");
    expect(gcCalls()).toEqual([]);
  });

  it.each([
    [9, false],
    [11, false],
    [0, false],
    [10, true],
  ])("start %i (read-only %s) is not due", async (runs, readOnly) => {
    expect(await mediaCleanUp(doc, runs, readOnly)).toBe("not-due");
    expect(readHome).not.toHaveBeenCalled();
  });
});
