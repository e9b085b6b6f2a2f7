// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { reviewStandIn, untilShown as until } from "../../testing/reviewStandIn";
import type { FbLink } from "../client/inbox";
import { FbClientContext } from "../client/react";
import { allowedGroups, codeOf, rotateCount, sendStatusText } from "./feedbackModel";
import { FeedbackPage } from "./FeedbackPage";

const confirm = vi.hoisted(() => ({ answer: true, asked: [] as Array<{ title: string; message: string }> }));
vi.mock("../../frame", async (original) => ({
  ...(await original<typeof import("../../frame")>()),
  confirmDialog: async (o: { title: string; message: string }) => (confirm.asked.push(o), confirm.answer),
}));

const link = (link_id: number, status: string, extra: Partial<FbLink> = {}): FbLink => ({
  link_id, code: `C${link_id}`, name: `Имя ${link_id}`, email: "", label: "", alias: "", status, until: "", created_at: link_id,
  extend_asked_at: null, extend_retry_at: null, extend_server: false, ...extra,
});
// 2026-06-01 12:00 UTC.
const NOW = 1780315200;

describe("the feedback settings' rules", () => {
  it("a code is trimmed, cut to 12 characters and upper-cased", () => {
    expect(codeOf("  qn-abc-defghijk  ")).toBe("QN-ABC-DEFGH");
  });

  it("a new code warns about the people who could send by the old one", () => {
    expect(rotateCount([link(1, "allowed"), link(2, "allowed"), link(3, "allowed"), link(4, "declined")])).toBe(3);
    expect(rotateCount([link(1, "pending"), link(2, "preapproved"), link(3, "expired"), link(4, "disabled")])).toBe(3);
  });

  it.each([
    ["allowed", "2026-12-31", "Можно отправлять"],
    // Past its end date an allowed link reads as ended.
    ["allowed", "2026-05-31", "Срок закончился"],
    ["pending", "", "Ждёт подтверждения"],
    ["declined", "", "Отклонено"],
  ])("a send-to link %s until %j reads %j", (status, until, text) => {
    expect(sendStatusText(link(1, status, { until }), NOW)).toBe(text);
  });

  it("groups the allowed people by stream, the unnamed stream and the ended ones last, and searches", () => {
    const accept = [
      link(1, "allowed", { label: "Б-2" }),
      link(2, "allowed"),
      link(3, "allowed", { label: "А-1" }),
      link(4, "allowed", { label: "А-1", until: "2026-01-01" }),
      link(5, "pending", { label: "А-1" }),
      link(6, "preapproved", { label: "Б-2", code: "XYZ" }),
    ];
    expect(allowedGroups(accept, "", NOW).map((g) => [g.label, g.links.map((l) => l.link_id)])).toEqual([
      ["А-1", [3]],
      ["Б-2", [1, 6]],
      ["Без потока", [2]],
      ["Срок закончился", [4]],
    ]);
    expect(allowedGroups(accept, "xy", NOW).map((g) => g.links.map((l) => l.link_id))).toEqual([[6]]);
  });
});

const mounted = mountRoot();

const standIn = (api: Record<string, unknown>) =>
  reviewStandIn({
    activate: async () => ({ code: "QN7", name: "Анна", limits: { keep_days: 14 } }),
    inbox: async () => ({ threads: [] }),
    queue: async () => ({}),
    links: async () => ({ send_to: [], accept_from: [link(9, "pending", { name: "Пётр" })] }),
    folder: async () => ({ path: "/data/feedback/files", default: true, elsewhere: 0, moving: null }),
    ...api,
  });

const q = <T extends Element>(sel: string) => document.querySelector<T>(sel);
const page = (fb: ReturnType<typeof standIn>) =>
  mounted.renderAsync(
    <FbClientContext.Provider value={fb}>
      <FeedbackPage settings={{}} onChange={() => undefined} />
    </FbClientContext.Provider>,
  );

afterEach(() => {
  confirm.asked.length = 0;
  confirm.answer = true;
});

describe("the feedback page", () => {
  it("allows a request only once a date or no end is chosen", async () => {
    const decide = vi.fn(async () => ({}));
    await page(standIn({ linkDecide: decide }));
    await until(() => q("[data-fb-allow='9']") !== null, "the request is not shown");
    const allow = q<HTMLButtonElement>("[data-fb-allow='9']")!;
    expect(allow.disabled).toBe(true);
    const noEnd = q("[data-fb-request='9']")!.querySelector<HTMLInputElement>("input[type=checkbox]")!;
    await act(async () => noEnd.click());
    expect(allow.disabled).toBe(false);
    await act(async () => allow.click());
    expect(decide).toHaveBeenCalledWith(9, true, null, null);
  });

  it("deletes the profile only when confirmed, then tells what stayed here", async () => {
    let gone = false;
    const meDelete = vi.fn(async () => ((gone = true), { threads_deleted: 2, threads_kept_by_peer: 1 }));
    // As the native side does, activation answers "fb_off" once the profile is gone.
    const activate = async () => {
      if (gone) throw { code: "fb_off", http: 0, message: "", data: null };
      return { code: "QN7", name: "Анна" };
    };
    await page(standIn({ meDelete, activate }));
    await until(() => q("[data-fb-settings-delete]") !== null, "the profile is not shown");
    confirm.answer = false;
    await act(async () => q<HTMLButtonElement>("[data-fb-settings-delete]")!.click());
    expect(meDelete).not.toHaveBeenCalled();
    expect(confirm.asked[0]!.title).toBe("Удалить профиль фидбэка?");
    confirm.answer = true;
    await act(async () => q<HTMLButtonElement>("[data-fb-settings-delete]")!.click());
    await until(() => q("[data-fb-settings-deleted]") !== null, "nothing said after the deletion");
    expect(q("[data-fb-settings-deleted]")!.textContent).toMatch(/остались присланные работы/);
    expect(q("[data-fb-status-card='off']")).not.toBeNull();
  });

  it("saves a changed name on leaving the field, and the same name not at all", async () => {
    const meSave = vi.fn(async (f: Record<string, unknown>) => ({ code: "QN7", name: f.name }));
    await page(standIn({ meSave }));
    await until(() => q<HTMLInputElement>("[data-fb-settings-name]")?.value === "Анна", "the name is not in the field");
    const field = q<HTMLInputElement>("[data-fb-settings-name]")!;
    await act(async () => (field.focus(), field.blur()));
    expect(meSave).not.toHaveBeenCalled();
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    await act(async () => {
      set.call(field, "  Анна Лебедева ");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => (field.focus(), field.blur()));
    expect(meSave).toHaveBeenCalledWith({ name: "Анна Лебедева", requestsEnabled: null });
  });
});
