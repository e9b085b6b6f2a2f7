// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";

const native = vi.hoisted(() => ({
  inbox: vi.fn(),
  inboxSaved: vi.fn(),
  react: vi.fn(),
  contacts: vi.fn(),
  root: vi.fn(),
}));
vi.mock("../../core/native/support", () => ({ supportApi: native, onSupportFileProgress: vi.fn(async () => () => {}) }));
vi.mock("../../core/native/storage", () => ({ storageApi: { getStorageRoot: native.root } }));

import { loadUiPrefs } from "../../core/settings/ui";
import { supportMarkSeen, supportRefresh, supportResetForTests } from "../inbox/state";
import { SupportNotice } from "./Notice";
import { SupportSection } from "./SupportSection";

const view = mountRoot();
const q = (sel: string) => view.host.querySelector(sel);
const qa = (sel: string) => [...view.host.querySelectorAll(sel)];
const msg = (ticket: number, id: number, author: string, extra: Record<string, unknown> = {}) => ({
  ticket_id: ticket, id, author, text: `m${id}`, at: 1_700_000_000 + id, status: "", reactions: {}, attachments: [], ...extra,
});

async function show(items: unknown[]) {
  native.inbox.mockResolvedValue(items);
  await view.renderAsync(<SupportSection />);
  await act(async () => undefined);
}

beforeEach(() => {
  loadUiPrefs({ lang: "ru" });
  supportResetForTests();
  native.root.mockResolvedValue("/data");
  native.contacts.mockResolvedValue({ support: "help@example.org", docs: "docs@example.org" });
  native.inboxSaved.mockResolvedValue(null);
});

describe("the support section", () => {
  it("opens on the form with no requests and names the addresses of the build", async () => {
    await show([]);
    expect(q("[data-support-compose]")).not.toBeNull();
    expect(q("[data-support-list-note]")?.textContent).toBe("Обращений пока нет.");
    expect(q("[data-support-mail]")?.textContent).toContain("help@example.org");
    expect(q("[data-support-mail-docs]")?.textContent).toContain("docs@example.org");
  });

  it.each([
    ["untouched, the form gives way to the first request", false],
    ["once the user writes in it, the form and its text stay", true],
  ])("requests arriving after the form opened on its own: %s", async (_, writes) => {
    await show([]);
    const field = q("[data-sup-text]") as HTMLTextAreaElement;
    if (writes) {
      act(() => {
        field.dispatchEvent(new KeyboardEvent("keydown", { key: "Н", bubbles: true }));
        const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
        set.call(field, "Не сохраняется");
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    }
    native.inbox.mockResolvedValue([msg(2, 21, "user"), msg(2, 22, "support")]);
    // The next load, past the gap between loads.
    const later = Date.now() + 3_600_000;
    vi.spyOn(Date, "now").mockReturnValue(later);
    await act(async () => {
      await supportRefresh();
    });
    expect(qa("[data-ticket-row]")).toHaveLength(1);
    if (writes) {
      expect((q("[data-sup-text]") as HTMLTextAreaElement | null)?.value).toBe("Не сохраняется");
      expect(q("[data-support-compose]")).not.toBeNull();
      expect(q("[data-ticket-row='2'] [data-unread]")).not.toBeNull();
    } else {
      expect(q("[data-support-compose]")).toBeNull();
      expect(q("[data-ticket='2']")).not.toBeNull();
    }
  });

  it("with only closed requests shows the hint and keeps the closed group folded until one is picked", async () => {
    await show([msg(1, 11, "user", { status: "closed" }), msg(2, 21, "user", { status: "closed" })]);
    expect(q("[data-support-empty]")).not.toBeNull();
    expect(q("[data-support-closed]")?.textContent).toBe("▸ Закрытые (2)");
    expect(qa("[data-ticket-row]")).toHaveLength(0);
    act(() => (q("[data-support-closed]") as HTMLElement).click());
    act(() => (q("[data-ticket-row='1']") as HTMLElement).click());
    expect(q("[data-ticket='1']")).not.toBeNull();
    expect(q("[data-support-close]")).toBeNull();
    expect(q("[data-sup-reply]")).toBeNull();
  });

  it("lists and picks the unread request first though another is newer, shows its text as text and one chip for a shared reaction", async () => {
    await show([
      msg(1, 31, "user"),
      msg(2, 21, "user", { text: "<b>вопрос</b>" }),
      msg(2, 22, "support", { text: "строка 1\nстрока 2", reactions: { user: "🔥", support: "🔥" } }),
      msg(2, 23, "support", { id: 1.5 }),
    ]);
    expect(q("[data-ticket='2']")).not.toBeNull();
    // Seen once shown, it sorts by time again.
    expect(qa("[data-ticket-row]").map((r) => r.getAttribute("data-ticket-row"))).toEqual(["1", "2"]);
    expect(q("[data-msg='21'] b")).toBeNull();
    expect(q("[data-msg='21'] .sup-msg__text")?.textContent).toBe("<b>вопрос</b>");
    expect(qa("[data-msg='22'] [data-chip]").map((c) => [c.getAttribute("data-chip"), c.textContent])).toEqual([["both", "🔥 2"]]);
    // Opening it marked it seen.
    expect(q("[data-ticket-row='2'] [data-unread]")).toBeNull();
  });

  it("in a box of 450 px shows one side at a time: the list, then the chosen request with a way back", async () => {
    const width = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute("data-support-box") ? 450 : 0;
    });
    try {
      await show([msg(1, 11, "user"), msg(1, 12, "support")]);
      expect(q("[data-support-list]")).not.toBeNull();
      expect(q("[data-ticket='1']")).toBeNull();
      act(() => (q("[data-ticket-row='1']") as HTMLElement).click());
      expect(q("[data-ticket='1']")).not.toBeNull();
      expect(q("[data-support-list]")).toBeNull();
      act(() => (q("[data-ticket='1'] [data-support-back]") as HTMLElement).click());
      expect(q("[data-support-list]")).not.toBeNull();
      expect(q("[data-ticket='1']")).toBeNull();
    } finally {
      width.mockRestore();
    }
  });
});

describe("without the service", () => {
  it("the requests kept from an earlier run stay readable, with what is going on said above them", async () => {
    native.inbox.mockRejectedValue("net:connect");
    native.inboxSaved.mockResolvedValue({ saved_at: 1_700_000_100_000, items: [msg(4, 41, "user"), msg(4, 42, "support")] });
    await view.renderAsync(<SupportSection />);
    await act(async () => undefined);
    expect(qa("[data-ticket-row]").map((r) => r.getAttribute("data-ticket-row"))).toEqual(["4"]);
    expect(q("[data-ticket='4'] [data-msg='42'] .sup-msg__text")?.textContent).toBe("m42");
    expect(q("[data-support-offline]")?.getAttribute("data-support-offline")).toBe("saved");
    expect(q("[data-support-offline]")?.textContent).toContain("Поддержка сейчас не отвечает");
    expect(q("[data-support-list-note]")).toBeNull();
  });

  it("the wait the service named counts down, and the list is asked again once it is over", async () => {
    vi.useFakeTimers();
    try {
      native.inbox.mockRejectedValue("net:cooldown:3");
      await view.renderAsync(<SupportSection />);
      await act(async () => undefined);
      const note = () => q("[data-support-list-note]")?.textContent ?? "";
      const first = note();
      expect(first).toMatch(/3/);
      await act(async () => void (await vi.advanceTimersByTimeAsync(1100)));
      expect(note()).not.toBe(first);
      expect(note()).toMatch(/2/);
      const asked = native.inbox.mock.calls.length;
      native.inbox.mockResolvedValue([msg(5, 51, "user")]);
      // Each second in its own step, as the page renders between them.
      for (let i = 0; i < 2; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
      await act(async () => undefined);
      expect(native.inbox.mock.calls.length).toBe(asked + 1);
      expect(qa("[data-ticket-row]").map((r) => r.getAttribute("data-ticket-row"))).toEqual(["5"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the new-answer notice", () => {
  it("goes once the answer was read in the support window, by whatever road", async () => {
    native.inbox.mockResolvedValue([msg(7, 71, "user"), msg(7, 72, "support"), msg(8, 81, "user"), msg(8, 82, "support")]);
    await view.renderAsync(<SupportNotice onOpenSupport={() => undefined} />);
    await act(async () => {
      await supportRefresh();
    });
    expect(q("[data-support-notice]")?.textContent).toMatch(/№8, №7|№7, №8/);
    act(() => supportMarkSeen(8));
    expect(q("[data-support-notice]")?.textContent).toContain("№7");
    expect(q("[data-support-notice]")?.textContent).not.toContain("№8");
    act(() => supportMarkSeen(7));
    expect(q("[data-support-notice]")).toBeNull();
  });
});
