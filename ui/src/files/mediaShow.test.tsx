// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";

const invoke = vi.fn(async () => null);
const logAction = vi.fn();
vi.mock("../core/actionlog", () => ({ logAction: (...a: unknown[]) => logAction(...a) }));
vi.mock("../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...(a as [])), listen: async () => () => undefined }));
const { retryDelay, retryUrl, rowState, noteShowFail } = await import("./mediaShow");
const { MediaRowStatus } = await import("./MediaRowStatus");

describe("showing media", () => {
  it.each([
    ["asset://localhost/a.png?v=m1", 1, "asset://localhost/a.png?v=m1&r=1"],
    ["asset://localhost/a.png?v=m1&r=1", 2, "asset://localhost/a.png?v=m1&r=2"],
    ["asset://localhost/a.png", 3, "asset://localhost/a.png?r=3"],
    ["asset://localhost/a.png?r=3", 4, "asset://localhost/a.png?r=4"],
    ["asset://localhost/a.png#x", 1, "asset://localhost/a.png?r=1#x"],
    ["asset://localhost/a.png", 0, "asset://localhost/a.png"],
  ])("retry of %s number %i is %s", (url, n, want) => expect(retryUrl(url, n)).toBe(want));

  it("retries after 1.5, 5, 15 and 60 seconds, then stops", () => {
    expect([1, 2, 3, 4, 5].map(retryDelay)).toEqual([1500, 5000, 15000, 60000, null]);
  });

  it.each([
    [{ id: "a" }, undefined, false, null],
    [{ id: "a" }, undefined, true, { kind: "copying", ratio: 0 }],
    [{ id: "a" }, { ratio: 0.4, error: null }, false, { kind: "copying", ratio: 0.4 }],
    [{ id: "a", copyErr: "missing" }, undefined, false, { kind: "missing" }],
    [{ id: "a", copyErr: "size" }, { ratio: 0, error: "size" }, false, { kind: "copy-failed" }],
  ])("row %j with copy %j (queued %s)", (row, copy, queued, want) => {
    expect(rowState(row, copy as never, queued)).toEqual(want);
  });

  it("logs only the first failure of a source", () => {
    expect(noteShowFail("library://m1", "E_LOAD", true)).toBe(true);
    expect(noteShowFail("library://m1", "E_DECODE", true)).toBe(false);
    expect(logAction.mock.calls).toEqual([[undefined, "warn", "media.show_fail", { stage: "E_LOAD", lib: true }, false]]);
  });
});

describe("MediaRowStatus", () => {
  const view = mountRoot();
  it.each([
    [{ id: "x", copyErr: "missing" }, "Оригинал не найден — «Релинк…», чтобы указать файл"],
    [{ id: "x", copyErr: "failed" }, "Копия не удалась — клип играет из оригинала"],
    [{ id: "x" }, ""],
  ])("%j shows %s", (row, want) => {
    act(() => view.render(<MediaRowStatus row={row} />));
    expect(view.host.textContent).toBe(want);
  });

  it("shows why a preview copy failed", async () => {
    const { ensureViewProxy } = await import("./viewProxy");
    invoke.mockImplementation((async (cmd: string) => {
      if (cmd === "ffmpeg_probe") throw "probe: moov atom not found";
      return null;
    }) as never);
    act(() => view.render(<MediaRowStatus row={{ id: "v", name: "a.mp4", extPath: "/in/a.mp4" }} />));
    await act(() => ensureViewProxy({ id: "v", name: "a.mp4", extPath: "/in/a.mp4" }));
    expect(view.host.textContent).toBe("«a.mp4» не прочитался: probe: moov atom not found");
    invoke.mockImplementation(async () => null);
  });
});
