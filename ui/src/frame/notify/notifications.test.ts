import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: [string, unknown][] = [];
let answers: Record<string, unknown> = {};
let handler: ((e: { payload: unknown }) => void) | null = null;

vi.mock("../../core/bridge", () => ({
  invoke: async (cmd: string, args: unknown) => {
    calls.push([cmd, args]);
    const a = answers[cmd];
    if (a instanceof Error) throw a;
    return a;
  },
  listen: async (_name: string, h: (e: { payload: unknown }) => void) => {
    handler = h;
    return () => void (handler = null);
  },
}));

import { notificationId, onNotificationAction, resetNotificationPermission, sendNotification, showMainWindow } from "./notifications";

const sentIds = () => calls.filter(([c]) => c === "plugin:notification|notify").map(([, a]) => (a as { options: { id: number } }).options.id);

beforeEach(() => {
  calls.length = 0;
  answers = {};
  resetNotificationPermission();
});

describe("notification ids", () => {
  it.each([
    [7, 7],
    [2_147_483_647, 2_147_483_647],
    [-5, -5],
    ["a", 97],
    ["ab", 97 * 31 + 98],
    ["", 1],
    [1.5, 48568],
  ])("%s becomes %i", (input, id) => expect(notificationId(input)).toBe(id));

  it("a long text wraps at 32 bits and stays positive", () => {
    const id = notificationId("x".repeat(200));
    expect(Number.isInteger(id) && id > 0 && id <= 2_147_483_648).toBe(true);
  });
});

describe("sending", () => {
  it("asks once per run and sends while granted", async () => {
    answers = { "plugin:notification|is_permission_granted": false, "plugin:notification|request_permission": "granted" };
    await sendNotification(1, "t", "b");
    await sendNotification(2, "t", "b");
    expect(calls.filter(([c]) => c === "plugin:notification|request_permission")).toHaveLength(1);
    expect(sentIds()).toEqual([1, 2]);
  });

  it("sends nothing without permission, and a failing layer is silent", async () => {
    answers = { "plugin:notification|is_permission_granted": false, "plugin:notification|request_permission": "denied" };
    await sendNotification(1, "t", "b");
    expect(sentIds()).toEqual([]);
    resetNotificationPermission();
    answers = { "plugin:notification|is_permission_granted": new Error("not available") };
    await expect(sendNotification(1, "t", "b")).resolves.toBeUndefined();
    answers = { "plugin:notification|is_permission_granted": true, "plugin:notification|notify": new Error("gone") };
    resetNotificationPermission();
    await expect(sendNotification(3, "t", "b")).resolves.toBeUndefined();
  });

  it("an action reaches the handler with its id; showing the window ignores failures", async () => {
    const seen: number[] = [];
    const reg = onNotificationAction(({ id }) => seen.push(id));
    await Promise.resolve();
    handler?.({ payload: { id: 4 } });
    handler?.({ payload: null });
    expect(seen).toEqual([4]);
    reg.unregister();
    expect(handler).toBeNull();
    answers = { "plugin:window|show": new Error("no") };
    await expect(showMainWindow()).resolves.toBeUndefined();
  });
});
