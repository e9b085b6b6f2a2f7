// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { QuickAdd } from "../quickadd/QuickAdd";
import { openPalette, Palette } from "./Palette";
import type { PaletteContext } from "./sections";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});
const view = mountRoot();

function type(input: HTMLInputElement, value: string): void {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  set?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}
const key = (el: Element, k: string) => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));

function mountPalette() {
  const actions = {
    switchArea: vi.fn(), openQuickAdd: vi.fn(), newProject: vi.fn(), openHelp: vi.fn(), openCheats: vi.fn(),
    openChangelog: vi.fn(), openSettings: vi.fn(), runItem: vi.fn(), openPage: vi.fn(),
  };
  const ctx: PaletteContext = { doc: {}, history: [], areas: [{ id: "manage", label: "Менеджмент" }], currentArea: "manage", hints: {}, actions };
  view.render(<Palette context={() => ctx} />);
  act(() => openPalette());
  const input = view.host.querySelector("input") as HTMLInputElement;
  return { actions, input };
}

describe("Palette", () => {
  it("typing a lone slash closes it and opens quick add; a slash with more does not", () => {
    const { actions, input } = mountPalette();
    act(() => type(input, "/x"));
    expect(view.host.querySelector("[data-palette]")).not.toBeNull();
    act(() => type(input, "/"));
    act(() => vi.runAllTimers());
    expect(view.host.querySelector("[data-palette]")).toBeNull();
    expect(actions.openQuickAdd).toHaveBeenCalledWith();
  });

  it("moves with the arrows, clamped, and runs the row after closing", () => {
    const { actions, input } = mountPalette();
    act(() => type(input, "неделя"));
    act(() => {
      key(input, "ArrowUp");
      key(input, "Enter");
    });
    expect(view.host.querySelector("[data-palette]")).toBeNull();
    expect(actions.runItem).not.toHaveBeenCalled();
    act(() => vi.runAllTimers());
    expect(actions.runItem).toHaveBeenCalledWith(expect.objectContaining({ id: "view_week" }));
  });

  it("shows the empty text when nothing matches on a tab", () => {
    const { input } = mountPalette();
    act(() => key(input, "Tab"));
    act(() => key(input, "Tab"));
    act(() => type(input, "zzzz"));
    expect(view.host.textContent).toContain("Ничего не нашлось. Попробуйте другое слово или вкладку.");
  });
});

describe("QuickAdd", () => {
  it("creates the parsed task on Enter and closes", () => {
    const onCreate = vi.fn();
    const onClose = vi.fn();
    view.render(
      <QuickAdd initialText="/" projects={[]} doc={{}} history={[]} onClose={onClose} onCreate={onCreate} onRun={vi.fn()} now={() => new Date(2025, 2, 12, 9)} />,
    );
    const input = view.host.querySelector("input") as HTMLInputElement;
    act(() => type(input, "/отчёт до 18"));
    expect(view.host.querySelector("[data-qa-preview]")?.textContent).toContain("17:00–18:00");
    act(() => key(input, "Enter"));
    expect(onCreate).toHaveBeenCalledWith(expect.objectContaining({ title: "отчёт", startMin: 1020, endMin: 1080, date: "2025-03-12" }), false);
    expect(onClose).toHaveBeenCalled();
  });

  it("says so when the window has no speech recognition", () => {
    view.render(<QuickAdd initialText="/" projects={[]} doc={{}} history={[]} onClose={vi.fn()} onCreate={vi.fn()} onRun={vi.fn()} />);
    act(() => (view.host.querySelector(".qn-qa-mic") as HTMLButtonElement).click());
    expect(view.host.textContent).toContain("Голосовой ввод недоступен");
  });
});
