// The notes tools: read, search, append to, rewrite and create pages, and
// gather a page or the model's own text into a file. Writes go through the
// notes operations the frame publishes; the page text is recorded first, so
// a rewrite by the model is taken back by one undo.
import type { PageRecord, Rec } from "../../core/model/types";
import { pageText } from "../../core/pages";
import { t } from "../../core/texts";
import type { ToolDef } from "../tools";
import type { ToolContext } from "./context";
import { fail, findByName, str, trimmed } from "./lookup";
import { namedTool, s, type schema } from "./schema";
import { markOutside } from "./turnState";

export const READ_CHARS = 12_000;
export const FOUND_SHOWN = 30;
const FORMATS = ["txt", "md", "html", "docx", "pdf"] as const;

const pagesOf = (c: ToolContext): PageRecord[] => c.getData()?.pages ?? [];
const titleOf = (p: PageRecord): string => str(p.title);

/** The named page, else the open one; a text says why there is none. */
function pageFor(c: ToolContext, query: unknown, noneKey: string): PageRecord | string {
  if (trimmed(query) !== "") return findByName(pagesOf(c), query, titleOf) ?? t("tool.err.no_page", { v0: str(query) });
  const open = c.notes?.openId ? pagesOf(c).find((p) => p.id === c.notes!.openId) : undefined;
  return open ?? t(noneKey);
}

function readNote(c: ToolContext, args: Rec) {
  const page = pageFor(c, args.note, "tool.err.no_open_page");
  if (typeof page === "string") return fail(page);
  const text = pageText(page);
  markOutside();
  return { ok: true, id: page.id, title: titleOf(page), chars: text.length, text: text.slice(0, READ_CHARS), truncated: text.length > READ_CHARS };
}

function searchNotes(c: ToolContext, args: Rec) {
  const q = trimmed(args.query).toLowerCase();
  if (q === "") return fail(t("tool.err.empty_query"));
  const found = pagesOf(c)
    .map((p) => ({ p, text: pageText(p) }))
    .filter(({ p, text }) => titleOf(p).toLowerCase().includes(q) || text.toLowerCase().includes(q));
  if (found.length) markOutside();
  return { ok: true, total: found.length, shown: found.slice(0, FOUND_SHOWN).map(({ p, text }) => ({ id: p.id, title: titleOf(p), chars: text.length })) };
}

const pageRef = (page: PageRecord) => ({ kind: "page", id: page.id, label: titleOf(page) || t("tool.page") });

function writeNote(c: ToolContext, args: Rec, how: "append" | "replace") {
  const page = pageFor(c, args.note, how === "append" ? "tool.err.append_where" : "tool.err.replace_where");
  if (typeof page === "string") return fail(page);
  const text = str(args.text);
  if (text.trim() === "") return fail(t(how === "append" ? "tool.err.empty_text" : "tool.err.empty_replace"));
  if (!c.notes?.[how](page.id, text)) return fail(t("tool.err.write"));
  return { ok: true, id: page.id, title: titleOf(page), ref: pageRef(page) };
}

const fileKind = (format: string): string => (format === "pdf" ? "pdf" : format === "docx" ? "doc" : "text");
const baseName = (path: string): string => path.split(/[\\/]/).pop() ?? path;

async function exportNote(c: ToolContext, args: Rec) {
  const format = trimmed(args.format).toLowerCase();
  if (!(FORMATS as readonly string[]).includes(format)) return fail(t("tool.err.format"));
  if (!c.notes) return fail(t("tool.export.need"));
  let name: string;
  let pageId: string | null = null;
  let source: { text: string; title: string } | undefined;
  if (str(args.text).trim() !== "") {
    name = trimmed(args.title) || t("tool.export.doc_name");
    source = { text: str(args.text), title: name };
  } else {
    const page = trimmed(args.note) !== "" || c.notes.openId ? pageFor(c, args.note, "tool.err.no_open_page") : null;
    if (page === null) return fail(t("tool.err.export_what"));
    if (typeof page === "string") return fail(page);
    pageId = page.id;
    name = titleOf(page) || t("tool.export.note_name");
  }
  let out: Rec;
  try {
    out = ((await c.notes.exportTo(pageId, format, source)) ?? {}) as Rec;
  } catch (e) {
    return fail(e instanceof Error && e.message ? e.message : t("tool.err.export"));
  }
  if (out.ok !== true) return fail(str(out.error) || t("tool.err.export"));
  if (out.printed === true) return { ok: true, format, cancelled: false, say: t("tool.export.printed") };
  if (out.cancelled === true) return { ok: true, format, cancelled: true, say: t("tool.export.cancelled") };
  const path = str(out.path);
  if (path === "") return fail(t("tool.err.export"));
  return { ok: true, format, path, file: { path, name: baseName(path) || `${name}.${format}`, kind: fileKind(format) }, say: t("tool.export.written") };
}

function createNote(c: ToolContext, args: Rec) {
  const title = trimmed(args.title);
  if (title === "") return fail(t("tool.err.no_name"));
  const made = c.notes?.create(title, str(args.text)) as PageRecord | null | undefined;
  if (!made || typeof made.id !== "string") return fail(t("tool.err.page_write"));
  return { ok: true, id: made.id, title: titleOf(made) || title, ref: { kind: "page", id: made.id, label: titleOf(made) || title } };
}

export function notesTools(ctx: () => ToolContext): ToolDef[] {
  const def = (name: string, required: string[], props: Parameters<typeof schema>[0], run: (c: ToolContext, a: Rec) => unknown, more: Parameters<typeof namedTool>[5] = {}): ToolDef =>
    namedTool("tool.group.notes", name, required, props, (a) => run(ctx(), a), more);
  const noteArg = s("tool.arg.note_or_open");
  return [
    def("read_note", [], { note: s("tool.arg.note") }, readNote),
    def("search_notes", ["query"], { query: s() }, searchNotes),
    def("append_note", ["text"], { text: s(), note: noteArg }, (c, a) => writeNote(c, a, "append")),
    def("replace_note", ["text"], { text: s(), note: s() }, (c, a) => writeNote(c, a, "replace")),
    def("export_note", ["format"], {
      format: s("tool.arg.format"),
      note: s("tool.arg.export_note"),
      text: s("tool.arg.export_text"),
      title: s("tool.arg.export_title"),
    }, exportNote, {
      available: () => typeof ctx().notes?.exportTo === "function",
      whenOffKeys: ["tool.export.what", "tool.export.need"],
    }),
    def("create_note", ["title"], { title: s(), text: s() }, createNote),
  ];
}
