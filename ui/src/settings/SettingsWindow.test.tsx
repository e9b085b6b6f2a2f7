// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import type { KestrixDocument, Rec } from "../core/model/types";

const logAction = vi.fn();
vi.mock("../core/actionlog", () => ({ logAction: (...a: unknown[]) => logAction(...a) }));
vi.mock("../core/app", () => ({ appVersion: () => Promise.resolve("1.2.3"), documentsDir: () => Promise.resolve("/home/u/Documents") }));
const invoke = vi.fn();
vi.mock("../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: () => Promise.resolve(() => {}) }));

import { SettingsWindow } from "./SettingsWindow";
import { registerUpdateCheck } from "./update/updateCheck";
import { helpClose, helpPage } from "../support";

const view = mountRoot();
beforeEach(() => {
  logAction.mockClear();
  invoke.mockReset();
  invoke.mockResolvedValue(false);
});
afterEach(() => vi.useRealTimers());

function type(input: HTMLInputElement, value: string): void {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  act(() => {
    set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const key = (el: Element, k: string) => act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true })));
const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const $$ = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];

function open(initialCat: string | null = null, settings: Rec = {}) {
  const props = { onChange: vi.fn(), onData: vi.fn(), onClose: vi.fn() };
  view.render(<SettingsWindow settings={settings} initialCat={initialCat} {...props} />);
  return props;
}

describe("opening", () => {
  it.each([
    ["app", "main"],
    ["theme", "look"],
    ["workflow/clicks", "look"],
    ["people", "team"],
    ["trash", "storage"],
    ["storage/transfer", "backup"],
    ["feedback", "feedback"],
    // A place no built page has opens the work hours.
    ["nowhere", "time"],
  ])("%s opens %s", (cat, item) => {
    open(cat);
    expect($("[aria-current=page]")?.dataset.setItem).toBe(item);
    expect($("[data-set-page]")?.dataset.setPage).toBe(item);
  });

  it("focuses the search, logs open and close, and lists only built items", () => {
    open();
    expect(document.activeElement).toBe($("[data-set-search]"));
    expect(logAction).toHaveBeenCalledWith("app", "ui", "settings.open");
    expect($$("[data-set-group]").map((g) => g.dataset.setGroup)).toEqual(["general", "work", "tools", "ai", "connect", "system", "account"]);
    expect($$("[data-set-item]").map((g) => g.dataset.setItem)).toEqual(["time", "team", "feedback"]);
    view.render(null);
    expect(logAction).toHaveBeenCalledWith("app", "ui", "settings.close");
  });

  it("shows the sections of the item in the fixed order, the wizard row on Основное only", () => {
    open("main");
    expect($$("[data-set-section]").map((s) => s.dataset.setSection)).toEqual(["mode", "lang", "launch", "wizard"]);
    act(() => $("[data-set-item=look]")?.click());
    expect($$("[data-set-section]").map((s) => s.dataset.setSection)).toEqual(["theme", "scale", "tips", "clicks", "themeColors"]);
  });
});

describe("closing", () => {
  it("Escape closes; Escape in a non-empty search only clears it", () => {
    const p = open();
    const field = $<HTMLInputElement>("[data-set-search]")!;
    type(field, "тема");
    key(field, "Escape");
    expect(field.value).toBe("");
    expect(p.onClose).not.toHaveBeenCalled();
    key(field, "Escape");
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it("Escape while the hotkey page waits for keys cancels the capture, not the window", () => {
    const p = open("hotkeys");
    const first = $("[data-hotkey] [data-hk-key]")!;
    act(() => first.click());
    key(first, "Escape");
    expect(p.onClose).not.toHaveBeenCalled();
    expect(first.textContent).not.toBe("Нажмите клавиши…");
    key(first, "Escape");
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it("a mouse-down outside the dialog closes, inside does not", () => {
    const p = open();
    act(() => void $("[data-settings-modal]")?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(p.onClose).not.toHaveBeenCalled();
    act(() => void $(".qs-overlay")?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("search in the window", () => {
  it("one letter shows the menu; two letters a list with the highlight clamped", () => {
    open();
    const field = $<HTMLInputElement>("[data-set-search]")!;
    type(field, "т");
    expect($("[data-set-results]")).toBeNull();
    type(field, "те");
    const count = $$("[data-set-result]").length;
    expect(count).toBeGreaterThan(1);
    key(field, "ArrowUp");
    expect($("[aria-selected=true]")?.dataset.setResult).toBe("0");
    for (let i = 0; i < count + 3; i++) key(field, "ArrowDown");
    expect($("[aria-selected=true]")?.dataset.setResult).toBe(String(count - 1));
  });

  it("an empty result says so", () => {
    open();
    type($<HTMLInputElement>("[data-set-search]")!, "qqqq");
    expect($(".qs-results__none")?.textContent).toBe("Ничего не нашлось. Поиск идёт по подписям, а не по значениям.");
  });

  it("Enter takes a result: its item opens, the query clears and the section is ringed for 2 s", () => {
    vi.useFakeTimers();
    open("main");
    const field = $<HTMLInputElement>("[data-set-search]")!;
    type(field, "тема");
    expect($("[data-set-result='0'] .qs-result__label")?.textContent).toBe("Тема");
    key(field, "Enter");
    expect(field.value).toBe("");
    expect($("[aria-current=page]")?.dataset.setItem).toBe("look");
    expect($("[data-set-section=theme]")?.hasAttribute("data-set-found")).toBe(true);
    act(() => vi.advanceTimersByTime(2100));
    expect($("[data-set-section=theme]")?.hasAttribute("data-set-found")).toBe(false);
  });
});

it("opening with a label to find rings its section", () => {
  vi.useFakeTimers();
  view.render(<SettingsWindow settings={{}} initialCat="app/general#scale" initialFind="Масштаб интерфейса" onChange={vi.fn()} onData={vi.fn()} onClose={vi.fn()} />);
  expect($("[aria-current=page]")?.dataset.setItem).toBe("look");
  expect($("[data-set-section=scale]")?.hasAttribute("data-set-found")).toBe(true);
});

describe("footer", () => {
  it("five clicks on the version reveal the engine flags on «Основное»; a flag change writes the normalised set", async () => {
    const onChange = vi.fn();
    const features = { gpuEngine: { enabled: "true", render: true, stray: true } };
    await view.renderAsync(<SettingsWindow settings={{ features }} onChange={onChange} onData={vi.fn()} onClose={vi.fn()} />);
    const v = $("[data-app-version]")!;
    expect(v.dataset.appVersion).toBe("1.2.3");
    for (let i = 0; i < 4; i++) act(() => v.click());
    expect($("[data-engine-flags]")).toBeNull();
    act(() => v.click());
    expect($("[aria-current=page]")?.dataset.setItem).toBe("main");
    expect($$("[data-engine-flag]").map((r) => r.dataset.engineFlag)).toHaveLength(17);
    const enabled = $("[data-engine-flag=enabled] input") as HTMLInputElement;
    // The text "true" reads as off.
    expect(enabled.checked).toBe(false);
    act(() => enabled.click());
    const written = (onChange.mock.calls[0]?.[0] as { features: { gpuEngine: Record<string, boolean> } }).features.gpuEngine;
    expect(written.enabled).toBe(true);
    expect(written.render).toBe(true);
    expect(written).not.toHaveProperty("stray");
    expect($("[data-engine-flag=webcodecs]")?.textContent).toContain("не рекомендуется");
  });

  it("a failing notices path shows its error", async () => {
    invoke.mockRejectedValue(new Error("нет файла"));
    open();
    act(() => $("[data-set-more]")?.click());
    await act(async () => $$("[role=menuitem]").at(-1)?.click());
    expect($("[data-set-foot-note]")?.textContent).toBe("нет файла");
    expect($("[data-set-foot-note]")?.className).toContain("danger");
  });

  it("the update check reaches a mounted card, and says so when none answers", () => {
    open();
    act(() => $("[data-set-more]")?.click());
    act(() => $$("[role=menuitem]")[0]?.click());
    expect($("[data-set-foot-note]")?.textContent).toBe("Окно обновления не отвечает — перезапустите приложение.");
    const check = vi.fn();
    const off = registerUpdateCheck(check);
    act(() => $("[data-set-more]")?.click());
    act(() => $$("[role=menuitem]")[0]?.click());
    off();
    expect(check).toHaveBeenCalledTimes(1);
    expect($("[data-set-foot-note]")).toBeNull();
  });

  it.each([
    [1, "whatsnew"],
    [2, "edit"],
  ])("menu item %i opens the help centre on %s", (index, page) => {
    view.render(<SettingsWindow settings={{}} helpArea="edit" onChange={vi.fn()} onData={vi.fn()} onClose={vi.fn()} />);
    act(() => $("[data-set-more]")?.click());
    act(() => $$("[role=menuitem]")[index]?.click());
    expect(helpPage()).toBe(page);
    act(() => helpClose());
  });
});

describe("sections write the document", () => {
  it("a theme per area of \"blue\" reads as the application's; choosing one stores it", () => {
    const p = open("look", { theme: "dark", themeByArea: { three: "blue" } });
    const select = $<HTMLSelectElement>("[data-set-area-theme=three] select")!;
    expect(select.value).toBe("");
    expect(select.selectedOptions[0]?.textContent).toBe("Как в приложении");
    act(() => {
      select.value = "light";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(p.onChange).toHaveBeenCalledWith({ theme: "dark", themeByArea: { three: "light" } });
  });

  it("a sound box never set shows on; turning it off stores false", () => {
    const p = open("look", {});
    const box = $$(".qs-check input").find((i) => i.parentElement?.textContent?.startsWith("Звуки")) as HTMLInputElement;
    expect(box.checked).toBe(true);
    act(() => box.click());
    expect(p.onChange).toHaveBeenCalledWith({ sounds: false });
  });

  it("the mode cards hand a document change over", () => {
    const p = open("main");
    act(() => $("[data-set-mode=design]")?.click());
    const fn = p.onData.mock.calls[0]?.[0] as (d: KestrixDocument) => KestrixDocument;
    expect(fn).toBeTypeOf("function");
  });

  it("the scale buttons store normalised values and stop at the ends", () => {
    const p = open("look", { uiScale: 1.13 });
    expect($("[data-set-scale]")?.textContent).toBe("115 %");
    expect($("[data-set-scale-preset='1.1']")?.getAttribute("aria-pressed")).toBe("false");
    act(() => $<HTMLButtonElement>("[aria-label='Крупнее на 5 %']")?.click());
    expect(p.onChange).toHaveBeenLastCalledWith({ uiScale: 1.2 });
    act(() => $<HTMLButtonElement>("[data-set-scale-preset='1.1']")?.click());
    expect(p.onChange).toHaveBeenLastCalledWith({ uiScale: 1.1 });
    open("look", { uiScale: 2 });
    expect($<HTMLButtonElement>("[aria-label='Крупнее на 5 %']")?.disabled).toBe(true);
  });

  it("a failed autostart change says so and leaves the box", async () => {
    invoke.mockImplementation((cmd: string) => (cmd === "plugin:autostart|is_enabled" ? Promise.resolve(false) : Promise.reject(new Error("x"))));
    await view.renderAsync(<SettingsWindow settings={{}} initialCat="main" onChange={vi.fn()} onData={vi.fn()} onClose={vi.fn()} />);
    const box = $<HTMLInputElement>("[data-set-autostart]")!;
    expect(box.disabled).toBe(false);
    await act(async () => box.click());
    expect(box.checked).toBe(false);
    expect($("[data-set-autostart-error]")?.textContent).toBe("Не удалось изменить автозапуск.");
    expect(invoke).toHaveBeenCalledWith("plugin:autostart|enable");
  });

  it("a notification box never set shows on; turning it off stores false", async () => {
    const p = open("main", { notifyPomodoroEnd: false });
    const boxes = $$("[data-set-section=launch] .qs-check input").slice(1) as HTMLInputElement[];
    expect(boxes.map((b) => b.checked)).toEqual([true, false, true, true]);
    act(() => boxes[0]!.click());
    expect(p.onChange).toHaveBeenCalledWith({ notifyPomodoroEnd: false, notifyTaskStart: false });
  });

  it("turning off the active area's box moves the active area", () => {
    const p = open("areas", { appMode: "design", workspacesEnabled: { notes: false, canvas: true, edit: true, three: false, review: false } });
    act(() => ($("[data-set-area=edit] input") as HTMLInputElement).click());
    const fn = p.onData.mock.calls[0]?.[0] as (d: KestrixDocument) => KestrixDocument;
    const doc = { settings: { appMode: "design", workspacesEnabled: { canvas: true, edit: true } }, workspaces: { active: "edit" } } as unknown as KestrixDocument;
    const next = fn(doc);
    expect(next.settings.workspacesEnabled).toEqual({ canvas: true, edit: false });
    expect(next.workspaces.active).toBe("canvas");
  });

  it.each([
    ["no dictionary", () => Promise.resolve(false), true],
    ["a dictionary", () => Promise.resolve(true), false],
    ["a failed question", () => Promise.reject(new Error("x")), false],
  ])("the spell-check hint with %s", async (_name, answer, shown) => {
    invoke.mockImplementation((cmd: string, args?: Rec) => (cmd === "spellcheck_supported" ? (expect(args).toEqual({ lang: "ru-RU" }), answer()) : Promise.resolve(false)));
    await view.renderAsync(<SettingsWindow settings={{}} initialCat="main" onChange={vi.fn()} onData={vi.fn()} onClose={vi.fn()} />);
    expect(!!$("[data-set-section=spell]")).toBe(shown);
  });

  it("header views: the default list when none is stored; dragging a row down writes the new order", () => {
    const p = open("areas", { views: [] });
    expect($$("[data-set-view]").map((r) => r.dataset.setView)).toEqual(["today", "week", "month", "timeline", "board", "table", "notes", "inbox"]);
    expect($$("[data-set-view] span:last-child").map((r) => r.textContent).slice(0, 4)).toEqual(["Сегодня", "Неделя", "Месяц", "Гант"]);
    const rows = $$("[data-set-view]");
    act(() => void rows[0]!.dispatchEvent(new Event("dragstart", { bubbles: true })));
    act(() => void rows[2]!.dispatchEvent(new Event("dragover", { bubbles: true, cancelable: true })));
    const views = (p.onChange.mock.calls.at(-1)?.[0] as Rec).views as { id: string }[];
    expect(views.map((v) => v.id).slice(0, 3)).toEqual(["week", "month", "today"]);
  });

  it("the canvas page: a group click opens its first item; the shape cards write shapeStyle", () => {
    const p = open("main");
    act(() => $("[data-set-group=tools]")?.click());
    expect($("[aria-current=page]")?.dataset.setItem).toBe("canvas");
    expect($$("[data-set-section]").map((x) => x.dataset.setSection)).toEqual(["shapes", "toolbar"]);
    expect($("[data-set-shape=solid]")?.getAttribute("aria-pressed")).toBe("true");
    act(() => $("[data-set-shape=ghost]")?.click());
    expect(p.onChange).toHaveBeenCalledWith({ shapeStyle: "ghost" });
  });
});
