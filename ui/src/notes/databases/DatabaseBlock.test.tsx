// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { newDatabase, type DatabaseRecord } from "../../core/model/databases";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, PageRecord } from "../../core/model/types";
import { appStore } from "../../core/store";
import { mountRoot } from "../../testing/mountRoot";
import { DatabaseView } from "./DatabaseBlock";
import { ROW_DRAG_TYPE } from "./DatabaseBoard";

const view = mountRoot();
const q = (sel: string) => document.querySelector<HTMLElement>(sel);
const all = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];

const db = newDatabase();
const status = db.columns[0]!;
const row = (i: number, props: Record<string, unknown> = {}): PageRecord => ({
  id: `r${i}`, title: `Строка ${i}`, content: "", parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null, dbId: db.id, props,
});

function show(rows: PageRecord[], patch: Partial<DatabaseRecord> = {}) {
  // The store's own persist also saves; the view only needs the document.
  const doc: KestrixDocument = { ...defaultDocument(), databases: [{ ...db, ...patch }], pages: rows };
  act(() => appStore.setState({ data: doc, persist: (next: KestrixDocument) => appStore.setState({ data: next }) } as never));
  view.render(<DatabaseView dbId={db.id} />);
}

beforeEach(() => act(() => appStore.setState({ data: null })));

describe("database block", () => {
  it("says when the database is gone", () => {
    show([]);
    view.render(<DatabaseView dbId="missing" />);
    expect(q("[data-database]")!.textContent).toBe("База удалена.");
  });

  it("draws only the rows in view of a long table, and every row of a short one", () => {
    show(Array.from({ length: 200 }, (_, i) => row(i)));
    expect(q("[data-db-rows]")!.dataset.dbRows).toBe("200");
    expect(all("[data-db-row]").length).toBeLessThan(60);
    show([row(1), row(2)]);
    expect(all("[data-db-row]").map((r) => r.dataset.dbRow)).toEqual(["r1", "r2"]);
  });

  it("shows only the hint on a board without a choice column", () => {
    show([row(1)], { columns: db.columns.filter((c) => c.type !== "select"), views: [{ ...db.views[0]!, kind: "board" }] });
    expect(q("[data-db-board-need]")!.textContent).toBe("Для канбана нужна колонка типа «Выбор» — заведите её в таблице.");
    expect(q("[data-db-board]")).toBeNull();
  });

  it("moves a dropped card into the column's choice, and into «Без значения» as none", () => {
    const [todo, doing] = status.options;
    show([row(1, { [status.id]: todo!.id }), row(2, { [status.id]: "stale" })], { views: [{ ...db.views[0]!, kind: "board" }] });
    expect(all(`[data-db-lane="${todo!.id}"] [data-db-card]`).map((c) => c.dataset.dbCard)).toEqual(["r1"]);
    expect(q('[data-db-card="r2"]')).toBeNull();
    const drop = (lane: string) => {
      const data = { getData: (type: string) => (type === ROW_DRAG_TYPE ? "r1" : ""), types: [ROW_DRAG_TYPE] };
      const e = new Event("drop", { bubbles: true, cancelable: true });
      Object.defineProperty(e, "dataTransfer", { value: data });
      act(() => void q(`[data-db-lane="${lane}"]`)!.dispatchEvent(e));
    };
    drop(doing!.id);
    expect(appStore.getState().data!.pages[0]!.props).toEqual({ [status.id]: doing!.id });
    drop("");
    expect(appStore.getState().data!.pages[0]!.props).toEqual({ [status.id]: null });
  });
});
