// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";

const quick = vi.hoisted(() => ({
  ready: false,
  request: vi.fn<(a: { system: string; text: string; maxTokens?: number }) => Promise<string>>(),
  chat: vi.fn<(a: { system: string; messages: { role: string; text: string }[]; maxTokens?: number }) => Promise<string>>(),
}));
vi.mock("../../assistant/quickRequests", async (real) => ({
  ...(await real<typeof import("../../assistant/quickRequests")>()),
  quickReady: () => ({ ready: quick.ready, setup: null }),
  quickRequest: (a: { system: string; text: string; maxTokens?: number }) => quick.request(a),
  quickChat: (a: { system: string; messages: { role: string; text: string }[]; maxTokens?: number }) => quick.chat(a),
}));

const { CallIntake } = await import("./CallIntake");
const { AiPlanner } = await import("./AiPlanner");
const { ReportDialog } = await import("./ReportDialog");
const { ObjectAssistant } = await import("./ObjectAssistant");
const { appStore } = await import("../../core/store");

const view = mountRoot();
const $ = (sel: string) => view.host.ownerDocument.querySelector<HTMLElement>(sel);
const type = (el: HTMLElement, text: string) => {
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  set.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
};
const DOC: KestrixDocument = { ...defaultDocument(), projects: [{ id: "p", name: "Ролик" }], tasks: [{ id: "a", title: "Монтаж", projectId: "p" }] };

beforeEach(() => {
  quick.ready = false;
  quick.request.mockReset();
  quick.chat.mockReset();
});
afterEach(() => vi.useRealTimers());

describe("AI dialogs without a model", () => {
  it.each([
    { name: "intake", el: () => <CallIntake data={DOC} defaultProject={null} onClose={vi.fn()} onApply={vi.fn()} />, run: "[data-intake-run]" },
    { name: "planner", el: () => <AiPlanner data={DOC} filterProject={null} capacityOf={() => 6} onClose={vi.fn()} onApply={vi.fn()} />, run: "[data-planner-run]" },
    { name: "report", el: () => <ReportDialog data={DOC} defaultProject={null} capacityOf={() => 6} onClose={vi.fn()} onSaveNote={vi.fn()} />, run: "[data-report-run]" },
  ])("the $name shows the no-model notice instead of its run button", ({ el, run }) => {
    view.render(el());
    expect($("[data-no-model]")).not.toBeNull();
    expect($(run)).toBeNull();
  });
});

describe("AI dialogs with a double of the quick requests", () => {
  beforeEach(() => {
    quick.ready = true;
  });

  it("the intake sends its texts and applies with every task unticked", async () => {
    quick.request.mockResolvedValue('```json\n{"summary":"- решили","tasks":[{"title":"Аниматик"}],"updates":[{"id":"a","date":"2026-03-20"}],"risks":""}\n```');
    const onApply = vi.fn();
    view.render(<CallIntake data={DOC} defaultProject="p" onClose={vi.fn()} onApply={onApply} />);
    act(() => type($("[data-intake-text]")!, "созвон"));
    await act(async () => $("[data-intake-run]")!.click());
    const sent = quick.request.mock.calls[0]![0];
    expect(sent.maxTokens).toBe(4000);
    expect(sent.system).toMatchSnapshot();
    expect(sent.text).toContain('[{"id":"a","title":"Монтаж","date":null,"deadline":null}]');
    act(() => $('[data-intake-task="0"]')!.click());
    act(() => $("[data-intake-apply]")!.click());
    const [result, projectId, sentIds] = onApply.mock.calls[0]!;
    expect(result.tasks).toEqual([]);
    expect(result.updates).toEqual([{ id: "a", date: "2026-03-20", deadline: null, status: null }]);
    expect(result.note.html).toContain("<div>• решили</div>");
    expect([projectId, sentIds]).toEqual(["p", ["a"]]);
  });

  it("the intake keeps the text and says it failed on a bad answer", async () => {
    quick.request.mockResolvedValue("не получилось");
    view.render(<CallIntake data={DOC} defaultProject={null} onClose={vi.fn()} onApply={vi.fn()} />);
    act(() => type($("[data-intake-text]")!, "созвон"));
    await act(async () => $("[data-intake-run]")!.click());
    expect($("[data-intake-error]")!.textContent).toBe("Не удалось разобрать. Попробуй сократить текст или запустить ещё раз.");
    expect(($("[data-intake-text]") as HTMLTextAreaElement).value).toBe("созвон");
  });

  it("the planner sends its texts and applies the plan with the sent ids", async () => {
    quick.request.mockResolvedValue('{"updates":[{"id":"a","date":"2026-03-17","startMin":600}],"creates":[],"note":"Готово"}');
    const onApply = vi.fn();
    view.render(<AiPlanner data={DOC} filterProject={null} capacityOf={() => 6} onClose={vi.fn()} onApply={onApply} />);
    await act(async () => $("[data-planner-run]")!.click());
    const sent = quick.request.mock.calls[0]![0];
    expect(sent.system).toMatchSnapshot();
    expect(sent.text).toMatch(/^Данные \(JSON\): \{"today":/);
    expect($('[data-planner-update="a"]')!.textContent).toBe("Монтаж → 17 марта в 10:00");
    act(() => $("[data-planner-apply]")!.click());
    expect(onApply).toHaveBeenCalledWith([{ id: "a", date: "2026-03-17", startMin: 600 }], [], ["a"]);
  });

  it("the report saves the answer as a note's HTML, and a failure says so", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 15, 12));
    quick.request.mockResolvedValueOnce("## Итоги\n- сделали монтаж").mockRejectedValueOnce(new Error("сеть"));
    const onSaveNote = vi.fn();
    view.render(<ReportDialog data={DOC} defaultProject="p" capacityOf={() => 6} onClose={vi.fn()} onSaveNote={onSaveNote} />);
    await act(async () => $("[data-report-run]")!.click());
    expect(quick.request.mock.calls[0]![0].text).toMatch(/^ДАННЫЕ: \{"today":"2026-03-15","period":"7 дней","project":"Ролик"/);
    act(() => $("[data-report-save]")!.click());
    expect(onSaveNote).toHaveBeenCalledWith("Отчёт клиенту · 15 марта", "<h3>Итоги</h3><div>• сделали монтаж</div>", "p");
    act(() => $("[data-report-redo]")!.click());
    await act(async () => $("[data-report-run]")!.click());
    expect($("[data-report-error]")!.textContent).toBe("Не удалось собрать отчёт. Попробуй ещё раз.");
  });
});

describe("object assistant", () => {
  const chat = [
    { role: "user" as const, content: "Первый вопрос", at: "" },
    { role: "assistant" as const, content: "Первый ответ", at: "" },
  ];
  const mount = (saved: unknown[][]) => {
    act(() => appStore.setState({ data: DOC }));
    view.render(
      <ObjectAssistant title="Монтаж" objectId="a" projectName="Ролик" inputs={[]} currentPage={null} allPages={[]} chat={chat} onSaveChat={(c) => saved.push(c)} onClose={vi.fn()} onInsert={vi.fn()} />,
    );
  };
  afterEach(() => act(() => appStore.setState({ data: null })));

  it("a failed answer leaves the chat as it was", async () => {
    quick.ready = true;
    quick.chat.mockRejectedValue(new Error("нет сети"));
    const saved: unknown[][] = [];
    mount(saved);
    act(() => type($("[data-assist-draft]")!, "Ещё?"));
    await act(async () => $("[data-assist-ask]")!.click());
    expect(saved.at(-1)).toEqual(chat);
    expect(saved[0]).toHaveLength(3);
    expect($("[data-assist-error]")!.textContent).toBe("Не получилось получить ответ. Попробуй ещё раз или сформулируй короче.");
  });

  it("sends the system text and the conversation, and keeps the answer", async () => {
    quick.ready = true;
    quick.chat.mockResolvedValue("  Ответ  ");
    const saved: { role: string; content: string }[][] = [];
    mount(saved as unknown[][]);
    act(() => type($("[data-assist-draft]")!, "Ещё?"));
    await act(async () => $("[data-assist-ask]")!.click());
    const sent = quick.chat.mock.calls[0]![0];
    expect(sent.system).toContain("ЗАДАЧА: Монтаж\nПРОЕКТ: Ролик\n\nПодключённых материалов нет.");
    expect(sent.messages.map((m) => m.text)).toEqual(["Первый вопрос", "Первый ответ", "Ещё?"]);
    expect(saved.at(-1)!.map((e) => e.content)).toEqual(["Первый вопрос", "Первый ответ", "Ещё?", "Ответ"]);
  });
});
