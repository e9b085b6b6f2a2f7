// The assistant's way to export a note or a text: the same rows and writers
// as the page view's menu, with Markdown and HTML too, and a PDF file
// printed natively, falling back to the print dialog.
import { messageOf } from "../native/errors";
import { storageApi } from "../native/storage";
import { findPage, pageTitle } from "../pages";
import type { KestrixDocument } from "../model/types";
import { t } from "../texts";
import { pageExportRows, textExportRows, type ExportRow } from "./exportRows";
import { htmlExport, markdownExport, plainTextExport } from "./exportWriters";
import { printToPdfFile, printViaDialog, writePageDocx } from "./pageOutputs";

export type BridgeFormat = "pdf" | "docx" | "md" | "html" | "txt";

export type BridgeSource = { pageId: string } | { text: string; title?: string };

export type BridgeResult = { ok: true; path: string } | { ok: true; printed: true } | { ok: true; cancelled: true } | { ok: false; error: string };

const FORMATS: readonly BridgeFormat[] = ["pdf", "docx", "md", "html"];
export const bridgeFormat = (value: string): BridgeFormat => (FORMATS as readonly string[]).includes(value) ? (value as BridgeFormat) : "txt";

const WRITERS = { md: markdownExport, html: htmlExport, txt: plainTextExport } as const;

interface Prepared {
  title: string;
  name: string;
  rows: ExportRow[];
}

function prepare(doc: KestrixDocument, source: BridgeSource): Prepared | string {
  if ("pageId" in source) {
    const page = findPage(doc.pages, source.pageId);
    if (!page) return t("page.none_lc");
    const rows = pageExportRows(page);
    if (!rows.length) return t("gate.note_empty");
    const title = page.title.trim() ? pageTitle(page) : "";
    return { title, name: title || t("kind.note"), rows };
  }
  const rows = textExportRows(source.text);
  if (!rows.length) return t("gate.text_empty");
  const title = source.title?.trim() ?? "";
  return { title, name: title || t("common.document"), rows };
}

export async function exportNoteForAssistant(doc: KestrixDocument, source: BridgeSource, format: string): Promise<BridgeResult> {
  const ready = prepare(doc, source);
  if (typeof ready === "string") return { ok: false, error: ready };
  const { title, name, rows } = ready;
  const kind = bridgeFormat(format);
  try {
    if (kind === "pdf") {
      const path = await printToPdfFile(title, rows);
      if (path) return { ok: true, path };
      await printViaDialog(title, rows);
      return { ok: true, printed: true };
    }
    const path = await storageApi.pickSaveFile(`${name}.${kind}`, kind);
    if (!path) return { ok: true, cancelled: true };
    if (kind === "docx") await writePageDocx(path, title, rows);
    else await storageApi.writeExportFile(path, WRITERS[kind](title, rows));
    return { ok: true, path };
  } catch (e) {
    return { ok: false, error: messageOf(e) };
  }
}
