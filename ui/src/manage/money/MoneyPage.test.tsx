// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { MoneyPage } from "./MoneyPage";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});
const view = mountRoot();
const $ = (sel: string) => document.querySelector<HTMLElement>(sel);
const click = (sel: string) => act(() => $(sel)!.click());
const esc = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));

const start = () =>
  normalizeDocument({
    schemaVersion: 19,
    projects: [{ id: "p", name: "Клип", rate: 1000, tokens: { price: 50, unit: 1000, rows: [{ id: "r", name: "Шот 1", tries: 3, triesMax: 5, tokens: 200, price: null, sec: null, note: "" }] } }],
    tasks: [
      { id: "a", title: "Монтаж", projectId: "p", log: [{ id: "l1", d: "2026-03-02", h: 1 }, { id: "l2", d: "2026-03-03", h: 3 }] },
      ...Array.from({ length: 12 }, (_, i) => ({ id: `m${i}`, title: `Сделано ${i}`, projectId: "p", done: true })),
    ],
    settings: { wizardDone: true },
  }) as KestrixDocument;

function Harness({ onClose, onTask }: { onClose(): void; onTask?(id: string, patch: Rec): void }) {
  const [doc, setDoc] = useState(start);
  const merge = (key: "projects" | "tasks", id: string, patch: Rec) => setDoc((d) => ({ ...d, [key]: d[key].map((x) => (x.id === id ? { ...x, ...patch } : x)) }));
  return (
    <MoneyPage
      data={doc}
      defaultProject={null}
      onClose={onClose}
      onProject={(id, patch) => merge("projects", id, patch)}
      onTask={(id, patch) => {
        onTask?.(id, patch);
        merge("tasks", id, patch);
      }}
      onOpenTask={vi.fn()}
    />
  );
}

describe("money page", () => {
  it("closes on Escape unless a preview frame is up; the calculator's preview goes first", () => {
    const onClose = vi.fn();
    view.render(<Harness onClose={onClose} />);
    click("[data-tok-pretty]");
    expect($('iframe[title="tok"]')).not.toBeNull();
    esc();
    expect($('iframe[title="tok"]')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    click("[data-est-pretty]");
    esc();
    expect(onClose).not.toHaveBeenCalled();
    click("[data-money-preview-close]");
    esc();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("scales the log from the hours field and shows the missed-time hint", () => {
    const onTask = vi.fn();
    view.render(<Harness onClose={vi.fn()} onTask={onTask} />);
    expect($("[data-est-missed]")?.textContent).toContain("пропустили 12 задач без учёта времени");
    const field = $('[data-est-row="a"] [data-est-hours]') as HTMLInputElement;
    act(() => {
      field.focus();
      field.value = "6";
      field.blur();
    });
    expect(onTask).toHaveBeenCalledWith("a", { log: [expect.objectContaining({ h: 1, ch: 1.5 }), expect.objectContaining({ h: 3, ch: 4.5 })] });
  });

  it("shows the text for copying by hand when the web view cannot copy", () => {
    view.render(<Harness onClose={vi.fn()} />);
    Object.assign(document, { execCommand: () => false });
    click("[data-est-copy]");
    const box = $("[data-money-manual-copy] textarea") as HTMLTextAreaElement;
    expect(box.value.split("\n")[0]).toBe("Смета · Клип");
    expect($("[data-money-manual-copy]")?.textContent).toContain("Буфер недоступен — выдели текст и скопируй вручную:");
    Object.assign(document, { execCommand: () => true });
    click("[data-est-copy]");
    expect($("[data-money-copied]")?.textContent).toBe("Скопировано в буфер.");
    act(() => void vi.advanceTimersByTime(1700));
    expect($("[data-money-copied]")).toBeNull();
  });

  it("prints through an invisible frame and removes it afterwards", () => {
    view.render(<Harness onClose={vi.fn()} />);
    click("[data-est-pretty]");
    click("[data-money-print]");
    const frame = $("iframe[data-print-frame]") as HTMLIFrameElement;
    expect(frame.contentDocument?.title).toBe("Смета");
    const print = vi.fn();
    Object.assign(frame.contentWindow!, { print });
    act(() => void vi.advanceTimersByTime(349));
    expect(print).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(print).toHaveBeenCalledTimes(1);
    act(() => void vi.advanceTimersByTime(1200));
    expect($("iframe[data-print-frame]")).toBeNull();
  });

  it("moves the tokens into the expenses once, then updates the entry", () => {
    view.render(<Harness onClose={vi.fn()} />);
    click("[data-tok-expenses]");
    expect($("[data-tok-msg]")?.textContent).toMatch(/^Добавлено в расходах сметы: Генерации \(прогноз\) — 40 ₽$/);
    click('[data-tok-mode-tab="fact"]');
    click("[data-tok-expenses]");
    expect($("[data-tok-msg]")?.textContent).toMatch(/^Обновлено в расходах сметы: Генерации \(факт\) — 30 ₽$/);
    expect([...document.querySelectorAll("[data-est-expense]")].map((e) => e.textContent)).toEqual([expect.stringContaining("Генерации (факт)")]);
    act(() => void vi.advanceTimersByTime(2800));
    expect($("[data-tok-msg]")).toBeNull();
  });

  it("walks the hours and comment fields with Ctrl and the arrows", () => {
    view.render(<Harness onClose={vi.fn()} />);
    const hours = $('[data-est-hours="0"]') as HTMLInputElement;
    act(() => hours.focus());
    const walk = (key: string) => act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true })));
    walk("ArrowRight");
    expect(document.activeElement).toBe($('[data-est-comment="0"]'));
    walk("ArrowLeft");
    expect(document.activeElement).toBe(hours);
    walk("ArrowUp");
    expect(document.activeElement).toBe(hours);
  });

  it("adds an expense on Enter only with a name and an amount", () => {
    view.render(<Harness onClose={vi.fn()} />);
    const type = (sel: string, value: string) =>
      act(() => {
        const el = $(sel) as HTMLInputElement;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
        el.dispatchEvent(new Event("input", { bubbles: true }));
      });
    const enter = () => act(() => void $("[data-est-expense-amount]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    type("[data-est-expense-amount]", "500");
    enter();
    expect(document.querySelectorAll("[data-est-expense]")).toHaveLength(0);
    type("[data-est-expense-name]", "  Стоки  ");
    type("[data-est-expense-amount]", "12,5");
    enter();
    expect([...document.querySelectorAll("[data-est-expense]")].map((e) => e.textContent)).toEqual([expect.stringMatching(/^Стоки13 ₽/)]);
    expect(($("[data-est-expense-name]") as HTMLInputElement).value).toBe("");
  });
});
