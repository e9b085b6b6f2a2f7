import { describe, expect, it } from "vitest";
import { createPage } from "../pages";
import {
  addColumn,
  addOption,
  addRow,
  boardColumns,
  boardGroupColumn,
  deleteColumn,
  deleteView,
  addView,
  hostPageOf,
  newDatabase,
  normalizeDatabase,
  rowTitle,
  setCell,
  type DatabaseRecord,
} from "./databases";
import { defaultDocument } from "./defaults";
import { normalizeDocument } from "./normalize";
import type { KestrixDocument, PageRecord } from "./types";

const dbBlock = (dbId: string) => ({ id: "b1", type: "database", props: { dbId }, children: [] });

function docWith(db: DatabaseRecord, pages: PageRecord[] = [], tasks: KestrixDocument["tasks"] = []): KestrixDocument {
  return { ...defaultDocument(), databases: [db], pages, tasks };
}

const row = (id: string, dbId: string, props: Record<string, unknown> = {}, extra: Partial<PageRecord> = {}): PageRecord => ({
  ...createPage({ title: `стр ${id}` }),
  id,
  dbId,
  props,
  ...extra,
});

describe("a new database", () => {
  it("has a status and a date column and one table view", () => {
    const db = newDatabase();
    expect(db.name).toBe("Таблица");
    expect(db.columns.map((c) => [c.name, c.type, c.width])).toEqual([
      ["Статус", "select", 160],
      ["Дата", "date", 160],
    ]);
    expect(db.columns[0]!.options.map((o) => [o.name, o.color])).toEqual([
      ["Не начато", "grey"],
      ["В работе", "blue"],
      ["Готово", "green"],
    ]);
    expect(db.views.map((v) => [v.name, v.kind, v.groupBy])).toEqual([["Таблица", "table", null]]);
  });
});

describe("normalising a stored database", () => {
  it.each([
    ["missing everything", {}, { name: "Таблица", columns: [], views: 1 }],
    [
      "bad column fields",
      { id: "d", name: 5, columns: [{ id: "c", type: "formula", width: 12, options: [{ id: "o", name: 3, color: "teal" }] }, { id: "e", width: "x" }] },
      { name: "Таблица", columns: [["c", "Колонка", "text", 60, [["o", "", "grey"]]], ["e", "Колонка", "text", 160, []]], views: 1 },
    ],
  ])("%s", (_label, stored, want) => {
    const db = normalizeDatabase(stored);
    expect(typeof db.id).toBe("string");
    expect(db.name).toBe(want.name);
    expect(db.columns.map((c) => [c.id, c.name, c.type, c.width, c.options.map((o) => [o.id, o.name, o.color])])).toEqual(want.columns);
    expect(db.views).toHaveLength(want.views);
  });

  it("repairs views and keeps members it does not know, also through a document load", () => {
    const doc = normalizeDocument({
      databases: [{ id: "d", name: "Съёмки", extra: 1, views: [{ id: "v", kind: "gallery", dir: 0, groupBy: 3 }, { id: "w", kind: "board", dir: -1, groupBy: "c" }] }],
    });
    const db = doc.databases[0] as DatabaseRecord;
    expect(db.extra).toBe(1);
    expect(db.views.map((v) => [v.id, v.name, v.kind, v.dir, v.groupBy, v.sort])).toEqual([
      ["v", "Вид", "table", 1, null, null],
      ["w", "Вид", "board", -1, "c", null],
    ]);
  });
});

describe("operations", () => {
  it("deleting a column clears its values in every row, and adding one starts empty", () => {
    const db = newDatabase();
    const status = db.columns[0]!.id;
    let doc = docWith(db, [row("r1", db.id, { [status]: "x", keep: 1 }), row("r2", db.id, { [status]: null }), row("r3", "other", { [status]: "y" })]);
    doc = deleteColumn(doc, db.id, status);
    expect(doc.pages.map((p) => p.props)).toEqual([{ keep: 1 }, {}, {}]);
    expect((doc.databases[0] as DatabaseRecord).columns.map((c) => c.name)).toEqual(["Дата"]);
    doc = addColumn(doc, db.id);
    const added = (doc.databases[0] as DatabaseRecord).columns[1]!;
    expect([added.name, added.type]).toEqual(["Колонка 2", "text"]);
    expect(doc.pages.every((p) => !Object.hasOwn(p.props ?? {}, added.id))).toBe(true);
  });

  it("never deletes the last view", () => {
    const db = newDatabase();
    const doc = docWith(db);
    expect(deleteView(doc, db.id, db.views[0]!.id)).toBe(doc);
    const two = addView(doc, db.id, "board");
    const board = (two.databases[0] as DatabaseRecord).views[1]!;
    expect([board.name, board.kind]).toEqual(["Канбан", "board"]);
    expect((deleteView(two, db.id, db.views[0]!.id).databases[0] as DatabaseRecord).views.map((v) => v.id)).toEqual([board.id]);
  });

  it("gives new options the colours in turn and sets a cell with a fresh stamp", () => {
    const db = newDatabase();
    const status = db.columns[0]!.id;
    const { doc, optionId } = addOption(docWith(db, [row("r1", db.id, {}, { updatedAt: "2000-01-01T00:00:00.000Z" })]), db.id, status, "Монтаж");
    const options = (doc.databases[0] as DatabaseRecord).columns[0]!.options;
    expect(options.at(-1)).toEqual({ id: optionId, name: "Монтаж", color: "red" });
    const set = setCell(doc, "r1", status, optionId);
    expect(set.pages[0]!.props).toEqual({ [status]: optionId });
    expect(set.pages[0]!.updatedAt).not.toBe("2000-01-01T00:00:00.000Z");
  });
});

describe("host page and new rows", () => {
  const db = newDatabase();
  const mentions = { ...createPage({ title: "упоминает", ownerKind: "task", ownerId: "t9" }), content: JSON.stringify([{ type: "paragraph", content: [{ type: "text", text: db.id }] }]) };
  const host = { ...createPage({ title: "хозяин", ownerKind: "project", ownerId: "p1" }), content: JSON.stringify([{ type: "paragraph", children: [dbBlock(db.id)] }]) };

  it("is the page that holds the block, not one that only mentions the id", () => {
    const doc = docWith(db, [mentions, host]);
    expect(hostPageOf(doc, db.id)?.id).toBe(host.id);
    const { doc: next, rowId } = addRow(doc, db.id);
    expect(next.pages.find((p) => p.id === rowId)).toMatchObject({ title: "", dbId: db.id, props: {}, parentId: host.id, ownerKind: "project", ownerId: "p1" });
  });

  it("a row added without a host page has no owner and no parent", () => {
    const { doc, rowId } = addRow(docWith(db, [mentions]), db.id);
    expect(doc.pages.find((p) => p.id === rowId)).toMatchObject({ parentId: null, ownerKind: null, ownerId: null, dbId: db.id });
  });
});

describe("rows and the board", () => {
  const db = newDatabase();
  const status = db.columns[0]!;
  const [todo, doing] = status.options;

  it("a row bound to a task shows the task's title; unbound or with the task gone, its own", () => {
    const bound = row("r1", db.id, {}, { title: "своё", taskId: "t1" });
    const doc = docWith(db, [bound], [{ id: "t1", title: "Смонтировать ролик" }]);
    expect(rowTitle(doc, bound)).toBe("Смонтировать ролик");
    expect(rowTitle(doc, { ...bound, taskId: null })).toBe("своё");
    expect(rowTitle({ ...doc, tasks: [] }, bound)).toBe("своё");
  });

  it("groups rows by option, rows without a value last, and a value of no option in no column", () => {
    const rows = [row("a", db.id, { [status.id]: doing!.id }), row("b", db.id), row("c", db.id, { [status.id]: "stale" }), row("d", db.id, { [status.id]: null })];
    expect(boardColumns(rows, status).map((c) => [c.option?.name ?? null, c.rows.map((r) => r.id)])).toEqual([
      [todo!.name, []],
      [doing!.name, ["a"]],
      ["Готово", []],
      [null, ["b", "d"]],
    ]);
  });

  it("a board without a choice column has no grouping column", () => {
    const plain = { ...db, columns: db.columns.filter((c) => c.type !== "select") };
    expect(boardGroupColumn(plain, { ...db.views[0]!, kind: "board" })).toBeUndefined();
    expect(boardGroupColumn(db, { ...db.views[0]!, kind: "board", groupBy: "missing" })?.id).toBe(status.id);
  });
});
