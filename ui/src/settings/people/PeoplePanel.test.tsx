// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { fakeStore } from "../../testing/fakeStore";
import { deletePersonBody, PeoplePanel } from "./PeoplePanel";

const asked = vi.hoisted(() => ({ options: [] as { title: string; message: string }[] }));
vi.mock("../../frame/notices", async (original) => ({
  ...(await original<typeof import("../../frame/notices")>()),
  confirmDialog: vi.fn(async (o: { title: string; message: string }) => {
    asked.options.push(o);
    return true;
  }),
}));

const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const click = (sel: string) => act(() => $(sel)!.click());
const PALETTE = ["#5FB3A1", "#7A8FD4", "#B08BD9", "#D98B6E", "#D4B45F", "#8FBF6E", "#D97A9B", "#6FA8C9"];

const docWith = (people: object[], extra: object = {}) =>
  normalizeDocument({ schemaVersion: 19, people, settings: { wizardDone: true }, ...extra }) as KestrixDocument;

describe("people panel", () => {
  it("shows a blank name as Без имени with the letter Б", () => {
    view.render(<PeoplePanel store={fakeStore(docWith([{ id: "a", name: "  " }]))} onOpenTask={vi.fn()} />);
    expect($('[data-person-row="a"]')?.textContent).toContain("Без имени");
    expect($('[data-person-row="a"] [data-avatar=letter]')?.textContent).toBe("Б");
  });

  it("gives the ninth person the first palette colour again and opens its card", () => {
    const store = fakeStore(docWith(PALETTE.map((color, i) => ({ id: `p${i}`, name: `P${i}`, color }))));
    view.render(<PeoplePanel store={store} onOpenTask={vi.fn()} />);
    click("[data-people-add]");
    const people = store.getState().data!.people;
    expect(people).toHaveLength(9);
    expect(people[8]).toMatchObject({ name: "", color: PALETTE[0], photo: null, tg: "", projectId: null });
    expect($(`[data-person-card="${String(people[8]!.id)}"]`)).not.toBeNull();
  });

  it("deleting a person with 3 tasks asks about them and clears the assignee in tasks and the archive", async () => {
    const tasks = ["t1", "t2", "t3"].map((id) => ({ id, title: id, assigneeId: "a" }));
    const store = fakeStore(docWith([{ id: "a", name: "Аня" }], { tasks: [...tasks, { id: "t4", assigneeId: "b" }], archive: [{ id: "old", assigneeId: "a" }] }));
    view.render(<PeoplePanel store={store} onOpenTask={vi.fn()} />);
    click('[data-person-row="a"]');
    expect($("[data-person-tasks]")?.dataset.personTasks).toBe("3");
    await act(async () => $("[data-person-delete]")!.click());
    expect(asked.options.at(-1)).toEqual(expect.objectContaining({ title: "Удалить «Аня»?", message: "У 3 задач поле «Исполнитель» станет пустым. Сами задачи останутся." }));
    const doc = store.getState().data!;
    expect(doc.people).toEqual([]);
    expect(doc.tasks.map((x) => x.assigneeId ?? null)).toEqual([null, null, null, "b"]);
    expect((doc.archive[0] as { assigneeId: unknown }).assigneeId).toBeNull();
    expect($("[data-people-panel]")).not.toBeNull();
  });

  it.each([
    [1, "У 1 задачи поле «Исполнитель» станет пустым. Сами задачи останутся."],
    [21, "У 21 задачи поле «Исполнитель» станет пустым. Сами задачи останутся."],
    [5, "У 5 задач поле «Исполнитель» станет пустым. Сами задачи останутся."],
    [0, "Ни одна задача на него не назначена."],
  ])("the confirmation of %s tasks reads %j", (n, text) => {
    expect(deletePersonBody(n)).toBe(text);
  });

  it("saves every keystroke of the card", () => {
    const store = fakeStore(docWith([{ id: "a", name: "" }]));
    view.render(<PeoplePanel store={store} onOpenTask={vi.fn()} />);
    click('[data-person-row="a"]');
    const input = $('[data-person-field="tg"]') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "@anya");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(store.getState().data!.people[0]!.tg).toBe("@anya");
  });
});
