// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { SaveVersionDialog } from "./SaveVersionDialog";

const view = mountRoot();
const q = <T extends HTMLElement = HTMLElement>(sel: string) => view.host.querySelector<T>(sel)!;

function type(input: HTMLInputElement, value: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const key = (k: string) =>
  act(() => {
    q("[role=dialog]").dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
  });

describe("SaveVersionDialog", () => {
  it("offers the next name, warns on an existing one and shows the file it lands in", () => {
    view.render(<SaveVersionDialog prefix="Эскиз" ext="qnd" folder="Сохранения" existing={["Версия 1", "Версия 3"]} current="Версия 3" onSave={vi.fn()} onClose={vi.fn()} />);
    const field = q<HTMLInputElement>("[data-save-version-name]");
    expect(field.value).toBe("Версия 4");
    expect(document.activeElement).toBe(field);
    expect(q("[data-save-version-file]").textContent).toBe("Эскиз — Версия 4.qnd");
    expect(view.host.textContent).toContain("Версия 3 · последняя");
    type(field, " версия 1 ");
    expect(view.host.textContent).toContain("Версия «Версия 1» уже есть — файл будет перезаписан.");
    expect(q("[data-save-version-ok]").textContent).toBe("Перезаписать");
    type(field, "a:b");
    expect(q("[data-save-version-file]").textContent).toBe("Эскиз — a_b.qnd");
    type(field, "");
    expect(q("[data-save-version-file]").textContent).toBe("Эскиз — ….qnd");
    expect(q<HTMLButtonElement>("[data-save-version-ok]").disabled).toBe(true);
  });

  it("saves with Enter, closes with Escape, and keeps its keys from the window", async () => {
    const onSave = vi.fn(async () => undefined);
    const onClose = vi.fn();
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    view.render(<SaveVersionDialog prefix="Клип" ext="qnproj" folder="Сохранения" existing={[]} onSave={onSave} onClose={onClose} />);
    key("Enter");
    await act(async () => undefined);
    expect(onSave).toHaveBeenCalledWith("Версия 1");
    expect(onClose).toHaveBeenCalledTimes(1);
    key("Escape");
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(outside).not.toHaveBeenCalled();
    window.removeEventListener("keydown", outside);
  });
});
