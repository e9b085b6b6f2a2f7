// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { choiceDialog, confirmDialog, dismissNotice, InstallCard, installItemState, installPill, notify, NoticeHost, toast, type InstallItem } from "./index";
import { bigToast } from "../../core/notices/toast";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});
const view = mountRoot();
beforeEach(() => {
  view.render(<NoticeHost />);
});
afterEach(() => {
  act(() => dismissNotice());
});

const notice = () => view.host.querySelector(".qn-notice");
const toastEl = () => view.host.querySelector(".qn-toast");
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("global notice", () => {
  it.each([
    ["no action", undefined, 9000],
    ["a fading action", { label: "Открыть", run: () => {}, fade: true }, 15000],
    ["an action with only a label", { label: "Открыть" }, 9000],
    ["an action with an empty label", { label: "", run: () => {} }, 9000],
  ])("with %s lives %i ms", (_, action, ms) => {
    act(() => notify("  Сохранено  ", "ok", action));
    expect(notice()?.textContent).toContain("Сохранено");
    advance(ms - 1);
    expect(notice()).not.toBeNull();
    advance(1);
    expect(notice()).toBeNull();
  });

  it("with an action that does not fade stays until clicked; its button runs the action once", () => {
    const run = vi.fn();
    act(() => notify("Файл занят", "warn", { label: "Повторить", run, fade: "yes" as unknown as boolean }));
    advance(60_000);
    const button = view.host.querySelector(".qn-notice__action") as HTMLButtonElement;
    act(() => button.click());
    expect(run).toHaveBeenCalledTimes(1);
    expect(notice()).toBeNull();
  });

  it("a second notice replaces the first and starts its own timer", () => {
    act(() => notify("первое"));
    advance(8000);
    act(() => notify("второе"));
    expect(view.host.querySelectorAll(".qn-notice")).toHaveLength(1);
    advance(8000);
    expect(notice()?.textContent).toBe("второе");
    advance(1000);
    expect(notice()).toBeNull();
  });

  it.each([["", "warn"], ["   ", "ok"], [42, "warn"]])("ignores the text %j", (text, kind) => {
    act(() => notify(text, kind));
    expect(notice()).toBeNull();
  });

  it.each([["ok", "ok"], ["warn", "warn"], ["error", "warn"], [undefined, "warn"]])("kind %j is drawn as %s", (kind, drawn) => {
    act(() => notify("текст", kind));
    expect(notice()?.getAttribute("data-notice-kind")).toBe(drawn);
  });

  it("a click on the notice dismisses it", () => {
    act(() => notify("текст"));
    act(() => (notice() as HTMLElement).click());
    expect(notice()).toBeNull();
  });
});

describe("area toast", () => {
  it.each([
    ["plain", () => toast("Скопировано"), 2800],
    ["with an action", () => toast("Удалено", { label: "Вернуть", run: () => {} }), 6000],
    ["big", () => bigToast("Готово"), 4200],
  ])("%s lives its own time", (_, raise, ms) => {
    act(raise);
    expect(toastEl()).not.toBeNull();
    advance(ms - 1);
    expect(toastEl()).not.toBeNull();
    advance(1);
    expect(toastEl()).toBeNull();
  });

  it("a new toast replaces the old and restarts the timer", () => {
    act(() => toast("один"));
    advance(2000);
    act(() => toast("два"));
    advance(2000);
    expect(toastEl()?.textContent).toBe("два");
    advance(800);
    expect(toastEl()).toBeNull();
  });

  it.each([[{}], [{ msg: "" }], [null], [{ msg: 5 }]])("an event %j without a message shows nothing", (detail) => {
    act(() => void window.dispatchEvent(new CustomEvent("qn-toast", { detail })));
    expect(toastEl()).toBeNull();
  });

  it("its action removes the toast and runs once", () => {
    const run = vi.fn();
    act(() => toast("Удалено", { label: "Вернуть", run }));
    act(() => (view.host.querySelector(".qn-toast__action") as HTMLButtonElement).click());
    expect(run).toHaveBeenCalledTimes(1);
    expect(toastEl()).toBeNull();
  });
});

describe("confirmDialog", () => {
  const box = () => view.host.querySelector(".qn-confirm");

  it.each([
    ["the confirm button", () => (view.host.querySelector(".qn-confirm__ok") as HTMLButtonElement).click(), true],
    ["the cancel button", () => (view.host.querySelector(".qn-confirm__cancel") as HTMLButtonElement).click(), false],
    ["Escape", () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })), false],
    ["a press on the backdrop", () => void box()?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })), false],
  ])("answers through %s", async (_, answer, expected) => {
    let result: Promise<boolean> = Promise.resolve(false);
    act(() => {
      result = confirmDialog({ title: "Удалить проект?" });
    });
    expect(view.host.querySelector(".qn-confirm__ok")?.textContent).toBe("Удалить");
    expect(view.host.querySelector(".qn-confirm__cancel")?.textContent).toBe("Отмена");
    act(answer);
    await expect(result).resolves.toBe(expected);
    expect(box()).toBeNull();
  });

  it("a press inside the box does not close it", () => {
    act(() => void confirmDialog({ title: "Точно?", message: "Нельзя отменить" }));
    act(() => void view.host.querySelector(".qn-confirm__message")?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(box()).not.toBeNull();
    act(() => (view.host.querySelector(".qn-confirm__cancel") as HTMLButtonElement).click());
  });

  it("Escape closes only the dialog, not what listens behind it", () => {
    const behind = vi.fn();
    window.addEventListener("keydown", behind);
    try {
      act(() => void confirmDialog({ title: "Точно?" }));
      const esc = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
      act(() => void document.body.dispatchEvent(esc));
      expect([behind.mock.calls.length, esc.defaultPrevented, box()]).toEqual([0, true, null]);
    } finally {
      window.removeEventListener("keydown", behind);
    }
  });

  it("a second request waits for the first answer", async () => {
    let first: Promise<boolean> = Promise.resolve(false);
    let second: Promise<boolean> = Promise.resolve(false);
    act(() => {
      first = confirmDialog({ title: "Первый", confirmLabel: "Да" });
      second = confirmDialog({ title: "Второй", tone: "accent" });
    });
    expect(view.host.querySelector(".qn-confirm__title")?.textContent).toBe("Первый");
    act(() => (view.host.querySelector(".qn-confirm__ok") as HTMLButtonElement).click());
    await expect(first).resolves.toBe(true);
    expect(view.host.querySelector(".qn-confirm__title")?.textContent).toBe("Второй");
    expect(view.host.querySelector(".qn-confirm__ok--accent")).not.toBeNull();
    act(() => (view.host.querySelector(".qn-confirm__cancel") as HTMLButtonElement).click());
    await expect(second).resolves.toBe(false);
  });
});

describe("choiceDialog", () => {
  it.each<[string, string, "confirm" | "other" | null]>([
    ["the confirm button", ".qn-confirm__ok", "confirm"],
    ["the other button", "[data-confirm-other]", "other"],
    ["the cancel button", ".qn-confirm__cancel", null],
    ["the backdrop", ".qn-confirm", null],
  ])("%s answers %s", async (_, target, want) => {
    view.render(<NoticeHost />);
    let result!: Promise<"confirm" | "other" | null>;
    act(() => {
      result = choiceDialog({ title: "В папке есть документ", confirmLabel: "Открыть", otherLabel: "Заменить" });
    });
    expect(view.host.querySelector("[data-confirm-other]")?.textContent).toBe("Заменить");
    const el = view.host.querySelector(target) as HTMLElement;
    act(() => void (target === ".qn-confirm" ? el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })) : el.click()));
    await expect(result).resolves.toBe(want);
  });
});

describe("installation pill", () => {
  const item = (over: Partial<InstallItem>): InstallItem => ({ id: "m", label: "Модель", done: 0, total: 0, finished: false, ...over });
  it.each([
    ["one failed, one finished", [item({ error: "нет сети", finished: true }), item({ id: "b", finished: true })], "danger", "не удалась"],
    ["running with known sizes", [item({ done: 25, total: 100 }), item({ id: "b", done: 50, total: 100 })], "amber", "установка 38%"],
    ["running, size unknown", [item({ done: 5 })], "amber", "установка…"],
    ["all finished", [item({ finished: true })], "ok", "готово"],
  ])("%s", (_, items, dot, text) => {
    expect(installPill(items)).toMatchObject({ dot, text });
  });
});

describe("installation card", () => {
  const item = (over: Partial<InstallItem>): InstallItem => ({ id: "m", label: "Модель", done: 0, total: 0, finished: false, ...over });
  it("moves with the share of the file being fetched", () => {
    expect(installItemState(item({ done: 0, total: 1, ratio: 0.42 }))).toBe("42%");
    expect(installPill([item({ done: 1, total: 2, ratio: 0.5 })]).text).toBe("установка 75%");
  });

  it("opens by itself on a failure, shows its text and runs it again from «Повторить»", () => {
    const onRetry = vi.fn();
    const card = (items: InstallItem[]) => <InstallCard items={items} onRemove={() => undefined} onRetry={onRetry} canRetry={(id) => id !== "adopted"} />;
    view.render(card([item({ total: 1 })]));
    expect(view.host.querySelector("[data-install-card]")?.getAttribute("data-install-card")).toBe("pill");
    const failed = item({ finished: true, error: "Нет связи: файлы не скачались." });
    view.render(card([failed, item({ id: "adopted", label: "Другая", finished: true, error: "Нет связи" })]));
    expect(view.host.querySelector("[data-install-card]")?.getAttribute("data-install-card")).toBe("open");
    const row = view.host.querySelector('[data-install-item="m"]')!;
    expect(row.getAttribute("data-install-state")).toBe("failed");
    expect(row.querySelector(".qn-jobcard__error")?.textContent).toBe("Нет связи: файлы не скачались.");
    expect(view.host.querySelector('[data-install-item="adopted"] [data-install-retry]')).toBeNull();
    act(() => row.querySelector<HTMLElement>("[data-install-retry]")!.click());
    expect(onRetry).toHaveBeenCalledWith("m");
  });
});
