// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { FillPanel } from "./FillPanel";
import { providerById } from "./providers";

const view = mountRoot();
const q = <T extends HTMLElement = HTMLElement>(sel: string) => view.host.querySelector<T>(sel);
const click = (el: Element | null) => act(() => void el!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
const qwen = providerById("qwen-edit")!;
const gpt = providerById("cloud-gpt-image")!;

/** A run the test settles by hand. */
function pending() {
  let settle: { ok: () => void; fail: (e: unknown) => void } = { ok: () => undefined, fail: () => undefined };
  const run = vi.fn(() => new Promise<void>((ok, fail) => (settle = { ok, fail })));
  return { run, settle: () => settle };
}

describe("the fill and expansion panel", () => {
  it("points to the settings when no model can draw", () => {
    const onOpenSettings = vi.fn();
    view.render(<FillPanel task="fill" providers={[]} run={async () => undefined} onOpenSettings={onOpenSettings} />);
    expect(q("[data-fill-panel]")!.textContent).toContain("Подходящей модели нет");
    click(q("[data-fill-settings]"));
    expect(onOpenSettings).toHaveBeenCalled();
  });

  it("names a single model, explains an empty prompt and sends the trimmed prompt; success says so", async () => {
    const { run, settle } = pending();
    view.render(<FillPanel task="expand" providers={[qwen]} run={run} onOpenSettings={() => undefined} />);
    expect(q("[data-fill-provider]")!.textContent).toBe("Считает «Заливка и расширение (Qwen)».");
    expect(q(".qn-fill__note")!.textContent).toBe("Пустое поле означает «продолжить существующее изображение в том же стиле, композиции, освещении и с той же зернистостью».");
    expect(q(".qn-fill__foot")!.textContent).toBe("Границу области растушёвывает наложение — резкого шва не будет. Ctrl+Z отменяет всё одним шагом.");
    click(q("[data-fill-go]"));
    expect(run).toHaveBeenCalledWith({ providerId: "qwen-edit", prompt: "" });
    expect(q("[data-fill-go]")).toBeNull();
    await act(async () => settle().ok());
    expect(q("[data-fill-outcome]")!.textContent).toBe("Готово");
  });

  it("offers a choice among several, and tells a stop from a failure that the settings mend", async () => {
    const { run, settle } = pending();
    const stop = vi.fn();
    view.render(<FillPanel task="fill" providers={[qwen, gpt]} run={run} stop={stop} onOpenSettings={() => undefined} />);
    const select = q<HTMLSelectElement>("select[data-fill-provider]")!;
    act(() => {
      select.value = "cloud-gpt-image";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    click(q("[data-fill-go]"));
    expect(run).toHaveBeenLastCalledWith({ providerId: "cloud-gpt-image", prompt: "" });
    click(q("[data-fill-stop]"));
    expect(stop).toHaveBeenCalled();
    await act(async () => settle().fail(new Error("aborted")));
    expect(q("[data-fill-outcome]")!.textContent).toBe("Остановлено");
    click(q("[data-fill-go]"));
    await act(async () => settle().fail(new Error("Модель не установлена")));
    expect(q("[data-fill-outcome]")!.dataset.fillOutcome).toBe("error");
    expect(q("[data-fill-outcome] [data-fill-settings]")!.textContent).toBe("открыть настройки");
    click(q("[data-fill-go]"));
    await act(async () => settle().fail(new Error("сервер занят")));
    expect([q("[data-fill-outcome]")!.textContent, q("[data-fill-outcome] [data-fill-settings]")]).toEqual(["сервер занят", null]);
  });
});
