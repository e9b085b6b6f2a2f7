// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { RefNameEditor } from "./RefNameEditor";
import { TagField } from "./TagField";
import type { TagContext } from "./tags";
import { tagTarget } from "./tagTarget";

// Element pictures come from the media library; here every row resolves at once.
vi.mock("../../core/media/useMediaUrl", () => ({ useMediaUrl: (id: string | null | undefined) => (id ? `asset://${id}` : null) }));

const view = mountRoot();
const q = <T extends HTMLElement = HTMLElement>(sel: string) => view.host.querySelector<T>(sel);
const all = (sel: string) => [...view.host.querySelectorAll<HTMLElement>(sel)];

const ctx: TagContext = {
  style: "phrase",
  refs: [{ label: "Фон" }, { name: "Зонтик", off: true, label: "Зонт" }],
  elements: [{ name: "Кот", going: true, mediaId: "m-cat" }],
  label: "GPT Image",
};

const valueSetter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
const inputSetter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;

function field() {
  return q<HTMLTextAreaElement>("textarea")!;
}
/** Types the whole text; the caret ends up after it, as after real typing. */
function type(el: HTMLTextAreaElement | HTMLInputElement, value: string) {
  act(() => {
    (el instanceof HTMLTextAreaElement ? valueSetter : inputSetter).call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
function key(el: HTMLElement, k: string) {
  act(() => {
    el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  });
}
function mountField(value: string, onCommit = vi.fn()) {
  view.render(<TagField id="f" value={value} context={ctx} onCommit={onCommit} />);
  act(() => field().focus());
  return onCommit;
}
const active = () => q("[data-tag-list]")?.dataset.tagActive;

describe("the tag field", () => {
  it("marks each tag by whether its picture goes and lists what is wrong below", () => {
    mountField("@Image1 на @Зонтик, @Image5, @Кот и @Пёс; mail@Кот");
    expect(all("[data-tag-mark]").map((m) => [m.textContent, m.dataset.tagMark])).toEqual([
      ["@Image1", "ok"],
      ["@Зонтик", "off"],
      ["@Image5", "lost"],
      ["@Кот", "ok"],
      ["@Пёс", "lost"],
    ]);
    expect(all("[data-tag-warn]").map((w) => w.textContent)).toEqual([
      "Нет картинки для @Image5: подключено 2. Тег уйдёт без картинки",
      "У модели нет картинки с именем @Пёс — тег уйдёт как обычный текст",
      "@Зонтик: картинка выключена или ещё не готова — в запрос она не уйдёт",
    ]);
    expect(field().title).toBe("Элементы и референсы: @ или % в начале слова");
  });

  it("marks nothing for a model that reads no tags, and says so", () => {
    view.render(<TagField id="f" value="кот @Image1" context={{ ...ctx, style: "none", frameMode: true, label: "Kling" }} onCommit={() => undefined} />);
    expect(all("[data-tag-mark]")).toEqual([]);
    expect(q("[data-tag-warn]")?.textContent).toBe("В режиме опорных кадров «Kling» не читает теги @Image — картинки уходят кадрами ролика, а не ссылками из текста");
  });

  it("completes the typed word from the keys: arrows cycle, Enter puts the tag and a blank, leaving commits", () => {
    const onCommit = mountField("");
    type(field(), "Кот @");
    expect(all("[data-tag-row]").map((r) => r.dataset.tagRow)).toEqual(["@Image1", "@Зонтик", "@Кот"]);
    expect(all("[data-tag-row]").map((r) => r.querySelector("img")?.getAttribute("src") ?? null)).toEqual([null, null, "asset://m-cat"]);
    expect(active()).toBe("@Image1");
    key(field(), "ArrowUp");
    expect(active()).toBe("@Кот");
    key(field(), "ArrowDown");
    key(field(), "ArrowDown");
    expect(active()).toBe("@Зонтик");
    key(field(), "Enter");
    expect(field().value).toBe("Кот @Зонтик ");
    expect(field().selectionStart).toBe("Кот @Зонтик ".length);
    expect(q("[data-tag-list]")).toBeNull();
    act(() => field().blur());
    expect(onCommit).toHaveBeenCalledWith("Кот @Зонтик ");
  });

  it("narrows by name or number, says when no picture has that number, closes on Escape and opens for no stray %", () => {
    mountField("");
    type(field(), "на %зо");
    expect(all("[data-tag-row]").map((r) => r.dataset.tagRow)).toEqual(["@Зонтик"]);
    key(field(), "Tab");
    expect(field().value).toBe("на @Зонтик ");
    type(field(), "@image9");
    expect(q("[data-tag-list]")?.textContent).toBe("Картинки с таким номером нет: подключено 2");
    key(field(), "Escape");
    expect(q("[data-tag-list]")).toBeNull();
    type(field(), "12 %");
    expect(q("[data-tag-list]")).toBeNull();
    type(field(), "почта mail@");
    expect(q("[data-tag-list]")).toBeNull();
  });

  it("shows no list without a connected picture but says so, and none at all in a read-only field", () => {
    view.render(<TagField id="f" value="" context={{ ...ctx, refs: [], elements: [] }} onCommit={() => undefined} />);
    act(() => field().focus());
    type(field(), "@");
    expect(q("[data-tag-list]")?.textContent).toBe("К модели ещё не подключено ни одной картинки");
    view.render(<TagField id="g" value="@" context={ctx} />);
    act(() => field().focus());
    expect(q("[data-tag-list]")).toBeNull();
  });

  it("shows a card for the tag under the pointer, and none once the pointer leaves", () => {
    mountField("@Image1 и @Image7");
    const marks = all("[data-tag-mark]");
    const box = (left: number) => [{ left, right: left + 40, top: 0, bottom: 12 }] as unknown as DOMRectList;
    marks.forEach((m, i) => (m.getClientRects = () => box(i * 100)));
    const hover = (x: number) => act(() => void field().dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: x, clientY: 6 })));
    const card = () => document.querySelector("[data-tag-card]")?.textContent ?? null;
    hover(110);
    expect(card()).toBe("@Image7Картинки с таким номером нет — подключено 2");
    hover(10);
    expect(card()).toBe("@Image1 · Фон");
    hover(60);
    expect(card()).toBeNull();
  });

  it("takes a tag from outside at its caret once focused, and stops when it is gone", () => {
    const onCommit = mountField("кот");
    act(() => {
      field().setSelectionRange(3, 3);
      field().dispatchEvent(new KeyboardEvent("keyup", { key: "End", bubbles: true }));
    });
    act(() => field().blur());
    act(() => tagTarget()!.insert("@Кот"));
    expect(onCommit).toHaveBeenLastCalledWith("кот @Кот ");
    view.render(<div />);
    expect(tagTarget()).toBeNull();
  });
});

describe("the reference name editor", () => {
  function open(name: string, taken: string[] = ["Кот"]) {
    const onRename = vi.fn();
    view.render(<RefNameEditor n={2} name={name} taken={taken} onRename={onRename} />);
    const button = q("[data-ref-name]")!;
    act(() => button.click());
    return { onRename, input: q<HTMLInputElement>("[data-ref-name-input]")! };
  }
  const why = () => q("[data-ref-name-why]")?.textContent ?? null;

  it("shows the tag and its tip, and names the number's placeholder", () => {
    view.render(<RefNameEditor n={3} name="" taken={[]} onRename={() => undefined} />);
    expect([q("[data-ref-name]")!.textContent, q("[data-ref-name]")!.title]).toEqual(["@Image3", "@Image3 — щелчок: переименовать. Своё имя пишут в промпте вместо номера"]);
    act(() => q("[data-ref-name]")!.click());
    expect(q<HTMLInputElement>("[data-ref-name-input]")!.placeholder).toBe("Image3");
  });

  it.each([
    ["Image5", "Имена вида ImageN заняты номерами картинок: @Image2 всегда значит вторую по месту"],
    ["a".repeat(25), "Не длиннее 24 знаков"],
    ["@@кот", "Так уже зовут другую картинку этой ноды"],
    ["два слова", "Без пробелов: имя — одно слово"],
    ["2кот", "Имя начинается с буквы"],
    ["кот!", "Только буквы (латиница и кириллица), цифры и подчёркивание"],
  ])("refuses %s with its reason, and Enter keeps it open", (typed, reason) => {
    const { onRename, input } = open("");
    type(input, typed);
    expect(why()).toBe(reason);
    key(input, "Enter");
    expect(q("[data-ref-name-input]")).not.toBeNull();
    act(() => input.blur());
    expect(q("[data-ref-name-input]")).toBeNull();
    expect(onRename).not.toHaveBeenCalled();
  });

  it("takes a 24-letter name on Enter, drops typed @, cancels on Escape, and empties a name on leaving", () => {
    let { onRename, input } = open("");
    type(input, `@${"ж".repeat(24)}`);
    expect(input.value).toBe("ж".repeat(24));
    key(input, "Enter");
    expect(onRename).toHaveBeenCalledWith("ж".repeat(24));
    ({ onRename, input } = open("Зонтик"));
    type(input, "Дождь");
    key(input, "Escape");
    expect(onRename).not.toHaveBeenCalled();
    expect(q("[data-ref-name]")?.textContent).toBe("@Зонтик");
    ({ onRename, input } = open("Зонтик"));
    type(input, "");
    act(() => input.blur());
    expect(onRename).toHaveBeenCalledWith("");
  });

  it("refuses an empty element name", () => {
    const onRename = vi.fn();
    view.render(<RefNameEditor n={0} name="Кот" taken={[]} required onRename={onRename} />);
    act(() => q("[data-ref-name]")!.click());
    type(q<HTMLInputElement>("[data-ref-name-input]")!, "");
    expect(why()).toBe("У элемента должно быть имя: номера у него нет, и сослаться на него можно только именем");
  });
});
