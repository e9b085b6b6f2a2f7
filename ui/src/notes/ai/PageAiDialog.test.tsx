// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";

const quick = vi.hoisted(() => ({ request: vi.fn(), ready: vi.fn(() => ({ ready: true, setup: null })) }));
vi.mock("../../assistant/quickRequests", () => ({ quickRequest: quick.request, quickReady: quick.ready }));

import { noteRequest } from "./askNoteText";
import { PageAiDialog } from "./PageAiDialog";

const view = mountRoot();
const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);

function type(text: string) {
  const field = q<HTMLTextAreaElement>("[data-page-ai-request]")!;
  act(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const ctrlEnter = () =>
  act(() => void q("[data-page-ai-request]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true })));
const click = async (sel: string) => act(async () => void q(sel)!.click());

beforeEach(() => {
  quick.request.mockReset();
  quick.ready.mockReturnValue({ ready: true, setup: null });
});

describe("the requests sent", () => {
  it("write at the caret with the note instruction", () => {
    expect(noteRequest("  Напиши план урока  ", "")).toMatchInlineSnapshot(`
      {
        "system": "Ты помогаешь писать заметки. Отвечай ТОЛЬКО готовым текстом:
      без вступлений, без «вот ваш текст», без markdown-разметки и без кавычек
      вокруг ответа. Абзацы разделяй пустой строкой. Пиши на языке запроса.",
        "text": "Напиши план урока",
      }
    `);
  });

  it("rework a fragment with the fragment instruction and the marked fragment", () => {
    expect(noteRequest("Сократи", "Длинный\nтекст")).toMatchInlineSnapshot(`
      {
        "system": "Ты дорабатываешь фрагмент заметки. Отвечай ТОЛЬКО готовым
      текстом, которым нужно ЗАМЕНИТЬ исходный фрагмент: без вступлений, без
      пояснений, без markdown-разметки и без кавычек вокруг ответа. Сохраняй язык и
      смысл исходника, если запрос не требует обратного. Абзацы разделяй пустой
      строкой.",
        "text": "Сократи

      ФРАГМЕНТ:
      """
      Длинный
      текст
      """",
      }
    `);
  });

  it("cut a fragment to 40,000 characters, refuse a blank request", () => {
    const long = "а".repeat(40_000) + "б".repeat(10_000);
    expect(noteRequest("x", long).text).toBe(`x\n\nФРАГМЕНТ:\n"""\n${"а".repeat(40_000)}\n"""`);
    expect(() => noteRequest(" \n ", "")).toThrow("Пустой запрос.");
  });
});

describe("the dialog", () => {
  it("shows a long fragment whole and sends it cut", async () => {
    quick.request.mockResolvedValue("Коротко.");
    const long = "ф".repeat(50_000);
    view.render(<PageAiDialog source={long} onInsert={() => undefined} onClose={() => undefined} />);
    expect(q("[data-page-ai-source]")!.textContent).toHaveLength(50_000);
    type("Сократи");
    await click("[data-page-ai-ask]");
    const sent = quick.request.mock.calls[0]![0] as { text: string; maxTokens: number };
    expect(sent.text).toHaveLength(`Сократи\n\nФРАГМЕНТ:\n"""\n\n"""`.length + 40_000);
    expect(sent.maxTokens).toBe(2000);
    expect(q("[data-page-ai-answer]")!.textContent).toBe("Коротко.");
  });

  it("cannot ask with blanks only, by button or by keyboard", () => {
    view.render(<PageAiDialog source="" onInsert={() => undefined} onClose={() => undefined} />);
    type("   ");
    expect(q<HTMLButtonElement>("[data-page-ai-ask]")!.disabled).toBe(true);
    ctrlEnter();
    expect(quick.request).not.toHaveBeenCalled();
  });

  it("without a model warns and does not ask", () => {
    quick.ready.mockReturnValue({ ready: false, setup: null });
    view.render(<PageAiDialog source="" onInsert={() => undefined} onClose={() => undefined} />);
    type("Напиши");
    expect(q("[data-page-ai-no-model]")!.textContent).toBe("Модель не выбрана: поставьте локальную в «Настройки → ИИ → Модели»\nили укажите ключ облачного провайдера.");
    expect(q<HTMLButtonElement>("[data-page-ai-ask]")!.disabled).toBe(true);
  });

  it("asks again with the changed request, replacing the shown answer, and inserts the last one", async () => {
    quick.request.mockResolvedValueOnce("Первый ответ").mockResolvedValueOnce("Второй ответ");
    const onInsert = vi.fn();
    const onClose = vi.fn();
    view.render(<PageAiDialog source="" onInsert={onInsert} onClose={onClose} />);
    type("О съёмке");
    await act(async () => ctrlEnter());
    expect(q("[data-page-ai-answer]")!.textContent).toBe("Первый ответ");
    type("О монтаже");
    await click("[data-page-ai-again]");
    expect((quick.request.mock.calls[1]![0] as { text: string }).text).toBe("О монтаже");
    expect(q("[data-page-ai-answer]")!.textContent).toBe("Второй ответ");
    await click("[data-page-ai-insert]");
    expect(onInsert).toHaveBeenCalledWith("Второй ответ");
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("shows a failure and lets the user ask again", async () => {
    quick.request.mockRejectedValueOnce(new Error("Модель вернула пустой ответ."));
    view.render(<PageAiDialog source="" onInsert={() => undefined} onClose={() => undefined} />);
    type("Напиши");
    await click("[data-page-ai-ask]");
    expect(q("[data-page-ai-error]")!.textContent).toBe("Модель вернула пустой ответ.");
    expect(q<HTMLButtonElement>("[data-page-ai-ask]")!.disabled).toBe(false);
  });

  it("discards the answer when closed while the model runs", async () => {
    let answer!: (text: string) => void;
    quick.request.mockReturnValue(new Promise<string>((resolve) => (answer = resolve)));
    const onInsert = vi.fn();
    const onClose = vi.fn();
    view.render(<PageAiDialog source="" onInsert={onInsert} onClose={onClose} />);
    type("Напиши");
    await click("[data-page-ai-ask]");
    expect(q("[data-page-ai-ask]")!.textContent).toBe("Думает…");
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(onClose).toHaveBeenCalledOnce();
    await act(async () => answer("Поздний ответ"));
    expect(q("[data-page-ai-answer]")).toBeNull();
    expect(onInsert).not.toHaveBeenCalled();
  });
});
