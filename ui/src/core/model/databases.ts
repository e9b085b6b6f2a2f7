// Databases of the notes: the record kept in the document's `databases`,
// its normaliser and the operations on it. Rows are pages with `dbId`.
import { createPage, findPage, pageTitle, parseBlocks, type Block } from "../pages";
import { t, translate } from "../texts";
import { isRec, type KestrixDocument, type PageRecord, type Rec } from "./types";
import { nowIso, uid } from "./uid";

export type ColumnType = "text" | "select" | "date" | "number" | "checkbox";
export type ViewKind = "table" | "board" | "calendar";
export type OptionColor = "amber" | "blue" | "green" | "red" | "violet" | "cyan" | "pink" | "grey";

export const COLUMN_TYPES: readonly ColumnType[] = ["text", "select", "date", "number", "checkbox"];
export const VIEW_KINDS: readonly ViewKind[] = ["table", "board", "calendar"];
export const OPTION_COLORS: readonly OptionColor[] = ["amber", "blue", "green", "red", "violet", "cyan", "pink", "grey"];

export interface DbOption {
  id: string;
  name: string;
  color: OptionColor;
}

export interface DbColumn {
  id: string;
  name: string;
  type: ColumnType;
  options: DbOption[];
  width: number;
  [key: string]: unknown;
}

export interface DbView {
  id: string;
  name: string;
  kind: ViewKind;
  groupBy: string | null;
  dateCol: string | null;
  sort: string | null;
  dir: 1 | -1;
  [key: string]: unknown;
}

export interface DatabaseRecord {
  id: string;
  name: string;
  columns: DbColumn[];
  views: DbView[];
  [key: string]: unknown;
}

export const MIN_WIDTH = 60;
export const DEFAULT_WIDTH = 160;

const text = (v: unknown, fallback: string): string => (typeof v === "string" ? v : fallback);
const idText = (v: unknown): string => (typeof v === "string" && v !== "" ? v : typeof v === "number" ? String(v) : uid());
const ref = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const oneOf = <T extends string>(list: readonly T[], v: unknown, fallback: T): T => ((list as readonly unknown[]).includes(v) ? (v as T) : fallback);

export const COLUMN_LABEL: Record<ColumnType, string> = {
  text: "theme.group.text",
  select: "db.col.select",
  date: "db.col.date_name",
  number: "db.col.number",
  checkbox: "db.col.checkbox",
};
export const VIEW_LABEL: Record<ViewKind, string> = { table: "view.table", board: "view.kanban", calendar: "db.col.date" };

function normalizeOption(o: unknown): DbOption {
  const r = isRec(o) ? o : {};
  return { ...r, id: idText(r.id), name: text(r.name, ""), color: oneOf(OPTION_COLORS, r.color, "grey") };
}

function normalizeColumn(c: unknown): DbColumn {
  const r = isRec(c) ? c : {};
  const width = typeof r.width === "number" && Number.isFinite(r.width) ? Math.max(MIN_WIDTH, r.width) : DEFAULT_WIDTH;
  return {
    ...r,
    id: idText(r.id),
    name: text(r.name, t("db.col.generic")),
    type: oneOf(COLUMN_TYPES, r.type, "text"),
    options: Array.isArray(r.options) ? r.options.map(normalizeOption) : [],
    width,
  };
}

function normalizeView(v: unknown): DbView {
  const r = isRec(v) ? v : {};
  return {
    ...r,
    id: idText(r.id),
    name: text(r.name, t("db.view")),
    kind: oneOf(VIEW_KINDS, r.kind, "table"),
    groupBy: ref(r.groupBy),
    dateCol: ref(r.dateCol),
    sort: ref(r.sort),
    dir: r.dir === -1 ? -1 : 1,
  };
}

export const newView = (kind: ViewKind = "table", name: string = t(VIEW_LABEL[kind] ?? "db.view")): DbView => ({
  id: uid(),
  name,
  kind,
  groupBy: null,
  dateCol: null,
  sort: null,
  dir: 1,
});

export function normalizeDatabase(value: Rec): DatabaseRecord {
  const views = Array.isArray(value.views) ? value.views.map(normalizeView) : [];
  return {
    ...value,
    id: idText(value.id),
    name: text(value.name, t("view.table")),
    columns: Array.isArray(value.columns) ? value.columns.map(normalizeColumn) : [],
    views: views.length ? views : [newView("table")],
  };
}

const newColumn = (name: string, type: ColumnType, options: DbOption[] = []): DbColumn => ({ id: uid(), name, type, options, width: DEFAULT_WIDTH });

export function newDatabase(name: string = t("view.table")): DatabaseRecord {
  const option = (key: string, color: OptionColor): DbOption => ({ id: uid(), name: t(key), color });
  return {
    id: uid(),
    name,
    columns: [
      newColumn(t("db.col.status"), "select", [option("status.todo", "grey"), option("status.doing", "blue"), option("status.done", "green")]),
      newColumn(t("db.col.date_name"), "date"),
    ],
    views: [newView("table")],
  };
}

const databasesOf = (doc: KestrixDocument): DatabaseRecord[] => doc.databases as DatabaseRecord[];

export const findDatabase = (doc: KestrixDocument, id: string): DatabaseRecord | undefined => databasesOf(doc).find((d) => d.id === id);

export const databaseRows = (doc: KestrixDocument, id: string): PageRecord[] => doc.pages.filter((p) => p.dbId === id);

export const cellValue = (row: PageRecord, column: Pick<DbColumn, "id">): unknown => (isRec(row.props) ? row.props[column.id] : undefined);

export const firstColumnOfType = (db: DatabaseRecord, type: ColumnType): DbColumn | undefined => db.columns.find((c) => c.type === type);

export function appendDatabase(doc: KestrixDocument, db: DatabaseRecord): KestrixDocument {
  return { ...doc, databases: [...doc.databases, db] };
}

export function patchDatabase(doc: KestrixDocument, id: string, patch: Partial<DatabaseRecord>): KestrixDocument {
  if (!findDatabase(doc, id)) return doc;
  return { ...doc, databases: databasesOf(doc).map((d) => (d.id === id ? { ...d, ...patch } : d)) };
}

function withDb(doc: KestrixDocument, id: string, change: (db: DatabaseRecord) => DatabaseRecord): KestrixDocument {
  const db = findDatabase(doc, id);
  return db ? patchDatabase(doc, id, change(db)) : doc;
}

export function addColumn(doc: KestrixDocument, id: string, type: ColumnType = "text"): KestrixDocument {
  return withDb(doc, id, (db) => ({ ...db, columns: [...db.columns, newColumn(translate("db.col.numbered", { v0: db.columns.length + 1 }), type)] }));
}

export function patchColumn(doc: KestrixDocument, id: string, columnId: string, patch: Partial<DbColumn>): KestrixDocument {
  return withDb(doc, id, (db) => ({ ...db, columns: db.columns.map((c) => (c.id === columnId ? { ...c, ...patch } : c)) }));
}

export function deleteColumn(doc: KestrixDocument, id: string, columnId: string): KestrixDocument {
  const next = withDb(doc, id, (db) => ({ ...db, columns: db.columns.filter((c) => c.id !== columnId) }));
  if (next === doc) return doc;
  const pages = next.pages.map((p) => {
    if (!isRec(p.props) || !Object.hasOwn(p.props, columnId)) return p;
    const { [columnId]: _gone, ...props } = p.props;
    return { ...p, props };
  });
  return { ...next, pages };
}

/** The new option's id comes back with the document, so a cell can take it at once. */
export function addOption(doc: KestrixDocument, id: string, columnId: string, name: string): { doc: KestrixDocument; optionId: string | null } {
  const column = findDatabase(doc, id)?.columns.find((c) => c.id === columnId);
  if (!column) return { doc, optionId: null };
  const option: DbOption = { id: uid(), name, color: OPTION_COLORS[column.options.length % OPTION_COLORS.length]! };
  return { doc: patchColumn(doc, id, columnId, { options: [...column.options, option] }), optionId: option.id };
}

export function addView(doc: KestrixDocument, id: string, kind: ViewKind = "table"): KestrixDocument {
  return withDb(doc, id, (db) => ({ ...db, views: [...db.views, newView(kind)] }));
}

export function patchView(doc: KestrixDocument, id: string, viewId: string, patch: Partial<DbView>): KestrixDocument {
  return withDb(doc, id, (db) => ({ ...db, views: db.views.map((v) => (v.id === viewId ? { ...v, ...patch } : v)) }));
}

export function deleteView(doc: KestrixDocument, id: string, viewId: string): KestrixDocument {
  const db = findDatabase(doc, id);
  if (!db || db.views.length <= 1) return doc;
  return patchDatabase(doc, id, { views: db.views.filter((v) => v.id !== viewId) });
}

export function setCell(doc: KestrixDocument, rowId: string, columnId: string, value: unknown): KestrixDocument {
  const row = findPage(doc.pages, rowId);
  if (!row) return doc;
  const next = { ...row, props: { ...(isRec(row.props) ? row.props : {}), [columnId]: value }, updatedAt: nowIso() };
  return { ...doc, pages: doc.pages.map((p) => (p === row ? next : p)) };
}

function holdsDatabaseBlock(blocks: readonly Block[], dbId: string): boolean {
  for (const b of blocks) {
    if (!isRec(b)) continue;
    if (b.type === "database" && isRec(b.props) && b.props.dbId === dbId) return true;
    if (Array.isArray(b.children) && holdsDatabaseBlock(b.children as Block[], dbId)) return true;
  }
  return false;
}

/**
 * The page whose blocks hold a "database" block of this id. A page that only
 * mentions the id in its text is not the host; a cheap text check skips
 * every page that cannot hold it before any is parsed.
 */
export function hostPageOf(doc: KestrixDocument, dbId: string): PageRecord | undefined {
  return doc.pages.find((p) => {
    if (typeof p.content !== "string" || !p.content.includes(dbId)) return false;
    const blocks = parseBlocks(p.content);
    return blocks !== null && holdsDatabaseBlock(blocks, dbId);
  });
}

/** A new row page under the host page, with the host's owner; none of either without a host. */
export function addRow(doc: KestrixDocument, dbId: string): { doc: KestrixDocument; rowId: string } {
  const host = hostPageOf(doc, dbId);
  const row: PageRecord = {
    ...createPage({ title: "", parentId: host?.id ?? null, ownerKind: host?.ownerKind ?? null, ownerId: host?.ownerId ?? null }),
    dbId,
    props: {},
  };
  return { doc: { ...doc, pages: [...doc.pages, row] }, rowId: row.id };
}

/** The title of the row's bound task when the task exists, else the page's own. */
export function rowTitle(doc: KestrixDocument, row: PageRecord): string {
  return rowTitleWith(boundTask(doc, row), row);
}

export const boundTask = (doc: Pick<KestrixDocument, "tasks">, row: PageRecord): Rec | undefined =>
  typeof row.taskId === "string" ? doc.tasks.find((x) => x.id === row.taskId) : undefined;

export function rowTitleWith(task: Rec | undefined, row: PageRecord): string {
  if (task) return typeof task.title === "string" && task.title.trim() ? task.title : t("common.untitled");
  return pageTitle(row);
}

export interface BoardColumn {
  option: DbOption | null;
  rows: PageRecord[];
}

/** The grouping column of a board view: its own, else the first choice column. */
export function boardGroupColumn(db: DatabaseRecord, view: DbView): DbColumn | undefined {
  const own = view.groupBy ? db.columns.find((c) => c.id === view.groupBy && c.type === "select") : undefined;
  return own ?? firstColumnOfType(db, "select");
}

/** One column per option in order, then the rows without a value; a value naming no option is in none. */
export function boardColumns(rows: readonly PageRecord[], column: DbColumn): BoardColumn[] {
  const out: BoardColumn[] = column.options.map((option) => ({ option, rows: [] }));
  const empty: BoardColumn = { option: null, rows: [] };
  for (const row of rows) {
    const v = cellValue(row, column);
    if (v === undefined || v === null) empty.rows.push(row);
    else out.find((c) => c.option?.id === v)?.rows.push(row);
  }
  return [...out, empty];
}
