// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import { ExpressionControlEditor } from "./ExpressionControlEditor";

const view = mountRoot();

function set(el: HTMLInputElement | HTMLSelectElement, value: string): void {
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(el, value);
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
}

const byLabel = (label: string) => view.host.querySelector(`[aria-label="${label}"]`) as HTMLInputElement & HTMLSelectElement;

describe("ExpressionControlEditor", () => {
  it("edits a slider within its range", () => {
    const onChange = vi.fn();
    view.render(<ExpressionControlEditor effect={{ id: "s", type: "xslider", v: 1.234 }} onChange={onChange} />);
    expect(byLabel("Ползунок").value).toBe("1.23");
    act(() => set(byLabel("Ползунок"), "5000000"));
    expect(onChange).toHaveBeenLastCalledWith({ v: 1_000_000 });
  });

  it("lists the menu's items and the composition's layers", () => {
    const onChange = vi.fn();
    const comp = { id: "m", clips: [{ id: "a", name: "Фон", at: 0, in: 0, out: 1 }] };
    view.render(
      <>
        <ExpressionControlEditor effect={{ id: "m1", type: "xmenu", v: 2, items: "Раз | Два" }} onChange={onChange} />
        <ExpressionControlEditor effect={{ id: "l1", type: "xlayer" }} comp={comp} onChange={onChange} />
      </>,
    );
    expect([...byLabel("Меню").options].map((o) => o.textContent)).toEqual(["Раз", "Два"]);
    expect(byLabel("Меню").value).toBe("2");
    expect(byLabel("Пункты").title).toBe("Пункты меню через «|»");
    expect([...byLabel("Слой").options].map((o) => o.textContent)).toEqual(["Нет", "1. Фон"]);
    act(() => set(byLabel("Слой"), "a"));
    expect(onChange).toHaveBeenLastCalledWith({ layer: "a" });
  });
});
