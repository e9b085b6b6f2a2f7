// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";

vi.mock("../../core/bridge", () => ({ invoke: async () => null, listen: async () => () => undefined }));
const { mountRoot } = await import("../../testing/mountRoot");
const { setRate, resetPaidMoney } = await import("../paidMoney");
const { MessageView, SpendNote } = await import("./MessageView");

const note = (spend: Record<string, unknown>) => ({ id: "n", role: "note" as const, text: "", at: 1, kind: "spend", spend: { free: false, kopecks: 0, tokens: null, tokensIn: 0, tokensOut: 0, ...spend } });

describe("the spend note", () => {
  const mounted = mountRoot();

  async function unfold() {
    await act(async () => mounted.host.querySelector("button")!.click());
    return mounted.host.querySelector("[data-assistant-spend-detail]")?.textContent ?? null;
  }

  it.each([
    ["a paid answer at a known rate", { kopecks: 250, tokens: 2.5, tokensIn: 1200, tokensOut: 300 }, 100, "Списано 2.5 QNT · с баланса QNT", "Вход 1200 токенов, ответ 300Это 2.50 ₽ по курсу 1.00 ₽ за токен"],
    ["a paid answer before the rate is known", { kopecks: 250, tokens: 2.5, tokensIn: 10, tokensOut: 5 }, null, "Списано 2.5 QNT · с баланса QNT", "Вход 10 токенов, ответ 5"],
    ["a free answer", { free: true, tokensIn: 40, tokensOut: 8 }, 100, "Бесплатно · лимит Mirel", "Вход 40 токенов, ответ 8"],
  ])("%s: folded the sum, unfolded the tokens and the roubles", async (_, spend, rate, folded, detail) => {
    resetPaidMoney();
    if (rate !== null) setRate(rate);
    mounted.render(<SpendNote msg={note(spend)} />);
    expect(mounted.host.textContent).toBe(`${folded}подробнее`);
    expect(await unfold()).toBe(detail);
    expect(mounted.host.querySelector("button")!.textContent).toBe("свернуть");
  });
});

describe("a tool note's cards", () => {
  const mounted = mountRoot();
  const row = (fields: Record<string, unknown>) => (
    <MessageView msg={{ id: "n", role: "note", text: "Готово: Создаю задачу", at: 1, ...fields }} typing={false} busy={false} persona="Тувра" hasReplies={false} onDelete={() => undefined} onReveal={reveal} />
  );
  const reveal = vi.fn();

  it.each([
    [{ kind: "task", id: "t1", label: "Тизер" }, "qn-open-object", { kind: "task", objectId: "t1" }, "✓задачаТизер→"],
    [{ kind: "page", id: "p1", label: "" }, "qn-open-page", { pageId: "p1" }, "▤страницабез имени→"],
  ])("%j opens its object on a click", async (ref, event, detail, text) => {
    const heard = vi.fn();
    window.addEventListener(event, (e) => heard((e as CustomEvent).detail), { once: true });
    mounted.render(row({ ref }));
    const card = mounted.host.querySelector<HTMLButtonElement>("[data-ref-kind]")!;
    expect(card.textContent).toBe(text);
    await act(async () => card.click());
    expect(heard).toHaveBeenCalledWith(detail);
  });

  it("shows a written file with its folder button", async () => {
    mounted.render(row({ files: [{ id: "f", name: "План.docx", path: "/out/План.docx", kind: "doc" }] }));
    expect(mounted.host.querySelector("[data-file-card='doc']")!.textContent).toBe("▤План.docxпоказать файл");
    await act(async () => mounted.host.querySelector<HTMLButtonElement>(".qn-as-fcard-reveal")!.click());
    expect(reveal).toHaveBeenCalledWith("/out/План.docx");
  });
});
