// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({
  checkForeignLock: vi.fn(),
  touchDeviceLock: vi.fn(),
  checkExternalChange: vi.fn(),
  ackExternalChange: vi.fn(),
  readBackup: vi.fn(),
  hubBackupOnce: vi.fn(),
  writeKestrixJson: vi.fn(),
  push: vi.fn(),
  quit: vi.fn(),
}));

vi.mock("../native/storage", () => ({
  guardApi: {
    checkForeignLock: native.checkForeignLock,
    touchDeviceLock: native.touchDeviceLock,
    checkExternalChange: native.checkExternalChange,
    ackExternalChange: native.ackExternalChange,
  },
  storageApi: { readBackup: native.readBackup, hubBackupOnce: native.hubBackupOnce, writeKestrixJson: native.writeKestrixJson },
  mirrorApi: { push: native.push },
}));
vi.mock("../bridge", () => ({ invoke: vi.fn(async () => undefined), listen: vi.fn(async () => () => undefined) }));

const { createGuard, restoreSnapshot, unreadableStamp } = await import("./guard");
const { observable } = await import("../store/observable");
type Store = Parameters<typeof createGuard>[0];

function fakeStore(over: { flush?: () => Promise<void>; appMode?: string } = {}) {
  const calls: string[] = [];
  const state = observable({
    data: { settings: { appMode: over.appMode ?? "design", syncEnabled: false } },
    loadError: null,
    readOnly: false,
    setReadOnly: (v: boolean) => {
      calls.push(`readOnly:${v}`);
      state.setState({ readOnly: v });
    },
    load: async () => void calls.push("load"),
    flush: over.flush ?? (async () => void calls.push("flush")),
  });
  return { store: state as unknown as Store, calls };
}

beforeEach(() => {
  vi.useFakeTimers();
  for (const fn of Object.values(native)) fn.mockReset();
  for (const fn of Object.values(native)) fn.mockResolvedValue(undefined);
});
afterEach(() => vi.useRealTimers());

describe("device lock", () => {
  it.each([
    ["a foreign lock", () => native.checkForeignLock.mockResolvedValue({ device: "ноутбук", updatedAt: "", pid: 7 }), "ноутбук"],
    ["a failed check", () => native.checkForeignLock.mockRejectedValue("io"), "неизвестный компьютер"],
  ])("asks on %s, and read-only never touches the lock", async (_name, arrange, device) => {
    arrange();
    const { store, calls } = fakeStore();
    const guard = createGuard(store);
    await guard.start();
    const dialog = guard.getState().dialog;
    expect(dialog?.kind === "foreign-lock" && dialog.lock.device).toBe(device);
    guard.answerForeignLock("read-only");
    await vi.advanceTimersByTimeAsync(180_000);
    expect(native.touchDeviceLock).not.toHaveBeenCalled();
    expect(calls).toContain("readOnly:true");
    guard.stop();
  });

  it("keeps the lock every minute when nobody else holds it", async () => {
    native.checkForeignLock.mockResolvedValue(null);
    const guard = createGuard(fakeStore().store);
    await guard.start();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(native.touchDeviceLock).toHaveBeenCalledTimes(3);
    guard.stop();
  });

  it("keeps the foreign-lock question when the disk changed meanwhile", async () => {
    native.checkForeignLock.mockResolvedValue({ device: "ноутбук", updatedAt: "", pid: 7 });
    native.checkExternalChange.mockResolvedValue(true);
    const guard = createGuard(fakeStore().store);
    await guard.start();
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(guard.getState().dialog?.kind).toBe("foreign-lock");
    guard.stop();
  });
});

describe("snapshot restore", () => {
  it("copies the broken file aside, then writes the snapshot, then loads", async () => {
    const order: string[] = [];
    native.readBackup.mockResolvedValue('{"tasks":[]}');
    native.hubBackupOnce.mockImplementation(async (tag: string) => void order.push(`copy ${tag}`));
    native.writeKestrixJson.mockImplementation(async () => void order.push("write"));
    const { store, calls } = fakeStore();
    await restoreSnapshot(store, "2026-01-02.json", new Date("2026-01-31T09:05:07.123Z"));
    expect(order).toEqual(["copy unreadable-2026-01-31T09-05-07", "write"]);
    expect(calls).toEqual(["load"]);
  });

  it.each([
    ["the snapshot is empty", () => native.readBackup.mockResolvedValue(""), /снимок пуст/],
    [
      "the snapshot is not UTF-8 text",
      () => native.readBackup.mockRejectedValue("stream did not contain valid UTF-8"),
      /^Error: в файле есть байты, которые не складываются в текст UTF-8/,
    ],
    ["the copy fails", () => (native.readBackup.mockResolvedValue("{}"), native.hubBackupOnce.mockRejectedValue("denied")), /denied/],
  ])("writes nothing when %s", async (_name, arrange, error) => {
    arrange();
    await expect(restoreSnapshot(fakeStore().store, "2026-01-02.json")).rejects.toSatisfy((e) => error.test(String(e)));
    expect(native.writeKestrixJson).not.toHaveBeenCalled();
  });

  it("stamps with UTC time cut to the second", () => {
    expect(unreadableStamp(new Date("2026-01-31T09:05:07.999Z"))).toBe("2026-01-31T09-05-07");
  });
});

describe("exit", () => {
  it.each([
    ["stays", false, false],
    ["quits anyway", true, true],
  ])("a failed final save asks; the user %s", async (_name, answer, quits) => {
    const { store } = fakeStore({ flush: async () => Promise.reject(new Error("disk full")) });
    const quit = vi.fn(async () => undefined);
    const guard = createGuard(store, { quit });
    const flow = guard.exitFlow();
    await vi.advanceTimersByTimeAsync(0);
    const question = guard.getState().exit;
    expect(question?.kind === "save-failed" && question.why).toBe("disk full");
    void guard.exitFlow(); // a second request while asking does nothing
    if (question) question.answer(answer);
    await flow;
    expect(quit).toHaveBeenCalledTimes(quits ? 1 : 0);
  });

  it("asks about running generations and quits only on close", async () => {
    const quit = vi.fn(async () => undefined);
    const { store, calls } = fakeStore();
    const guard = createGuard(store, { quit, runningGenerations: () => 2 });
    const waiting = guard.exitFlow();
    await vi.advanceTimersByTimeAsync(0);
    const q = guard.getState().exit;
    expect(q?.kind === "generations" && q.count).toBe(2);
    q?.answer(false);
    await waiting;
    expect(quit).not.toHaveBeenCalled();
    const closing = guard.exitFlow();
    await vi.advanceTimersByTimeAsync(0);
    guard.getState().exit?.answer(true);
    await closing;
    expect(calls).toEqual(["flush"]);
    expect(quit).toHaveBeenCalledTimes(1);
  });

  it("hides the window in manage mode with a tray, after flushing", async () => {
    const quit = vi.fn(async () => undefined);
    const hideWindow = vi.fn(async () => undefined);
    const { store, calls } = fakeStore({ appMode: "manage" });
    const guard = createGuard(store, { quit, hideWindow });
    expect(guard.closeRequested(true)).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(["flush"]);
    expect(hideWindow).toHaveBeenCalledTimes(1);
    expect(quit).not.toHaveBeenCalled();
  });
});
