// The ways a page leaves as a file or on paper: a Word document and a PDF
// through the assistant's tools, and the system print dialog through an
// invisible frame.
import { assistantToolsApi, type DocxRow } from "../native/assistantTools";
import { t } from "../texts";
import type { ExportRow } from "./exportRows";
import { printableHtml } from "./exportWriters";
import { inlineExportImages } from "./inlineExportImages";

export function docxRows(rows: readonly ExportRow[]): DocxRow[] {
  return rows.map((r) => ({ kind: r.kind, text: r.text, level: r.level ?? 0, ordered: r.ordered === true, data: r.kind === "img" ? (r.data ?? "") : "" }));
}

export async function writePageDocx(path: string, title: string, rows: readonly ExportRow[]): Promise<void> {
  const inlined = await inlineExportImages(rows);
  await assistantToolsApi.docxWrite(path, { title, rows: docxRows(inlined) });
}

/** The written file's path, or null when the printer fails or gives nothing. */
export async function printToPdfFile(title: string, rows: readonly ExportRow[]): Promise<string | null> {
  const inlined = await inlineExportImages(rows);
  try {
    const path = await assistantToolsApi.printHtmlToPdf(printableHtml(title, inlined), title || t("common.document"));
    return typeof path === "string" && path ? path : null;
  } catch {
    return null;
  }
}

const LOAD_WAIT_MS = 1200;
const REMOVE_AFTER_MS = 60_000;

function loaded(frame: HTMLIFrameElement): Promise<void> {
  if (frame.contentDocument?.readyState === "complete") return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => resolve();
    frame.addEventListener("load", done, { once: true });
    setTimeout(done, LOAD_WAIT_MS);
  });
}

export async function printViaDialog(title: string, rows: readonly ExportRow[]): Promise<void> {
  const inlined = await inlineExportImages(rows);
  const frame = document.createElement("iframe");
  frame.setAttribute("aria-hidden", "true");
  frame.setAttribute("data-print-frame", "");
  Object.assign(frame.style, { position: "fixed", left: "-10000px", top: "0", width: "900px", height: "1100px", border: "0", pointerEvents: "none" });
  document.body.appendChild(frame);
  const doc = frame.contentDocument;
  const win = frame.contentWindow;
  if (!doc || !win) {
    frame.remove();
    throw new Error(t("page.print_failed"));
  }
  doc.open();
  doc.write(printableHtml(title, inlined));
  doc.close();
  await loaded(frame);
  let removed = false;
  const remove = () => {
    if (removed) return;
    removed = true;
    frame.remove();
  };
  win.addEventListener("afterprint", remove, { once: true });
  setTimeout(remove, REMOVE_AFTER_MS);
  win.focus();
  win.print();
}
