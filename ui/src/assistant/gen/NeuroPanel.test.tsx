// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { setKeyPresence } from "../../core/accountKey";
import { mountRoot } from "../../testing/mountRoot";
import { NeuroPanel, type NeuroPanelProps, type NeuroRefs } from "./NeuroPanel";
import { editParams, promptMemo } from "./pictureEdit";

const price = vi.fn(async (_node: unknown, _refs: number): Promise<number | null> => 3);
vi.mock("./nodeModels", () => ({ graphNodePrice: (node: unknown, refs: number) => price(node, refs) }));

const view = mountRoot();
const q = <T extends HTMLElement = HTMLElement>(sel: string) => view.host.querySelector<T>(sel);
const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
function type(value: string) {
  const el = q<HTMLTextAreaElement>("textarea")!;
  act(() => {
    setter.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const send = () => q<HTMLButtonElement>("[data-neuro-send]")!;

async function mount(over: Partial<NeuroPanelProps> = {}) {
  const props: NeuroPanelProps = {
    params: editParams(3000, 2000, "medium"),
    busy: false,
    onRun: vi.fn(),
    qualities: ["low", "medium", "high"],
    quality: "medium",
    onQuality: vi.fn(),
    memoPrompt: "",
    itemId: "pic",
    ...over,
  };
  await act(async () => view.render(<NeuroPanel {...props} />));
  return props;
}

const refs = (over: Partial<NeuroRefs> = {}): NeuroRefs => ({
  list: [
    { id: "r1", itemId: "a", name: "Кот", src: null, gone: false, over: false },
    { id: "r2", itemId: "b", name: "Пёс", src: null, gone: false, over: true },
  ],
  max: 2,
  canAdd: false,
  going: 1,
  goneCount: 0,
  tagRefs: [{ name: "Кот" }],
  onMove: vi.fn(),
  onShow: vi.fn(),
  onRename: vi.fn(),
  onRemove: vi.fn(),
  ...over,
});

describe("the AI edit panel", () => {
  it("sends a typed prompt with Ctrl+Enter, priced for the picture and the going references, and remembers it", async () => {
    const props = await mount({ refs: refs() });
    expect(price).toHaveBeenLastCalledWith({ provider: "cloud-gpt-image", opts: { variant: "gpt-image-25-sunburst", shape: "3:2", size: "2K", quality: "medium" } }, 2);
    expect(send().disabled).toBe(true);
    expect(q("textarea")!.getAttribute("placeholder")).toBe("Что изменить в этой картинке");
    type("  небо синее ");
    expect(promptMemo.get("pic")).toBe("  небо синее ");
    expect([send().disabled, send().textContent]).toEqual([false, "Отправить · 3 QNT"]);
    expect(send().title.split("\n")).toEqual([
      "Отправить картинку и описание в GPT Image 2",
      "Оригинал остаётся: результат ложится поверх него в одной группе.",
      "Спишется 3 QNT",
      "Цену считает сервер: она зависит от формы, качества, ступени и числа референсов",
    ]);
    act(() => void q("textarea")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true, cancelable: true })));
    expect(props.onRun).toHaveBeenCalledWith("небо синее", "medium");
  });

  it("in mask-only mode shows its chip, says what the parameters mean and is stopped by the mask's reason", async () => {
    await mount({ fill: true, fillWhy: "Маска вырожденная: у неё нет площади. Нарисуйте область заново", memoPrompt: "дом" });
    expect(q("[data-neuro-fill]")!.textContent).toBe("только в маске");
    expect(q("[data-neuro-params]")!.textContent).toBe("2K · 3:2 · Сред.");
    expect(q("[data-neuro-params]")!.title.split("\n")).toEqual([
      "Меняется только область под маской. Форма и ступень — как у всей картинки: на сервер уезжает она целиком",
      "○ Низк. — Быстро и дёшево, подходит для черновиков и проверки композиции.",
      "● Сред. — Рабочий вариант для готовых изображений: чёткие детали, разборчивый текст на картинке.",
      "○ Выс. — Максимальная детализация для финальных, показательных работ. Заметно дороже при небольшом приросте качества.",
    ]);
    expect([q("[data-neuro-why]")!.textContent, send().disabled]).toEqual(["Маска вырожденная: у неё нет площади. Нарисуйте область заново", true]);
  });

  it("lists the references with their limits, and a deleted one blocks the send until it is taken out", async () => {
    const list = refs({ goneCount: 1, list: [{ id: "r1", itemId: "a", name: "Кот", src: null, gone: true, over: false }, ...refs().list.slice(1)] });
    await mount({ refs: list, memoPrompt: "кот", box: { w: 10, h: 10 } });
    expect(q(".qn-neuro__title")!.textContent).toBe("Референсы · 2/2");
    expect([...view.host.querySelectorAll("[data-neuro-ref] .qn-neuro__dim")].map((e) => e.textContent)).toEqual(["Изображение удалено", "Сверх предела модели (2) — не уйдёт"]);
    expect([q("[data-neuro-why]")!.textContent, send().disabled]).toEqual(["Один из референсов удалён с холста. Уберите его из списка крестиком или верните слой (Ctrl+Z).", true]);
    act(() => void q<HTMLButtonElement>("[data-neuro-ref='r1'] .qn-neuro__x")!.click());
    expect(list.onRemove).toHaveBeenCalledWith("r1");
    expect(q("textarea")!.getAttribute("placeholder")).toBe("Что изменить в этом кадре");
  });

  it("while running offers the stop and sends nothing more", async () => {
    const onStop = vi.fn();
    await mount({ busy: true, onStop, memoPrompt: "кот", typical: 41.6 });
    expect([send().disabled, send().textContent, q("[data-neuro-busy]")!.firstChild!.textContent]).toEqual([true, "Считаю…", "Идёт правка… обычно около 42 с"]);
    act(() => void q<HTMLButtonElement>("[data-neuro-stop]")!.click());
    expect(onStop).toHaveBeenCalled();
  });
});

describe("the panel without the account key", () => {
  it("says so with the way to the key and sends nothing until one is stored", async () => {
    setKeyPresence("absent");
    try {
      const props = await mount();
      type("маяк на скале");
      expect(q("[data-no-key-prompt=ai]")).not.toBeNull();
      expect(send().disabled).toBe(true);
      act(() => send().click());
      expect(props.onRun).not.toHaveBeenCalled();
      act(() => setKeyPresence("present"));
      expect(q("[data-no-key-prompt]")).toBeNull();
      expect(send().disabled).toBe(false);
    } finally {
      setKeyPresence("unknown");
    }
  });
});
