// The page view's export runner: TXT and Word through the save dialog, PDF
// through the print dialog, with a message for the page bar.
import { useCallback, useEffect, useRef, useState } from "react";
import { pageExportRows } from "../core/export/exportRows";
import { plainTextExport } from "../core/export/exportWriters";
import { printViaDialog, writePageDocx } from "../core/export/pageOutputs";
import type { PageRecord } from "../core/model/types";
import { messageOf } from "../core/native/errors";
import { storageApi } from "../core/native/storage";
import { pageTitle } from "../core/pages";
import { t } from "../core/texts";

export type PageExportKind = "txt" | "docx" | "pdf";

const SAY_MS = 2600;

/** Runs one export and answers the message to show, or null for a quiet end. */
export async function runPageExport(page: PageRecord, kind: PageExportKind): Promise<string | null> {
  const title = pageTitle(page);
  const rows = pageExportRows(page);
  if (!rows.length) return t("page.export.empty");
  try {
    if (kind === "pdf") {
      await printViaDialog(title, rows);
      return t("page.export.print");
    }
    const path = await storageApi.pickSaveFile(`${title}.${kind}`, kind);
    if (!path) return null;
    if (kind === "docx") await writePageDocx(path, title, rows);
    else await storageApi.writeExportFile(path, plainTextExport(title, rows));
    return t("common.done_colon") + path;
  } catch (e) {
    return t("common.failed_colon") + messageOf(e);
  }
}

export function usePageExport(page: PageRecord) {
  const [busy, setBusy] = useState(false);
  const [say, setSay] = useState<string | null>(null);
  const running = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const run = useCallback(
    async (kind: PageExportKind) => {
      if (running.current) return;
      running.current = true;
      setBusy(true);
      try {
        const message = await runPageExport(page, kind);
        if (message === null) return;
        clearTimeout(timer.current);
        setSay(message);
        timer.current = setTimeout(() => setSay(null), SAY_MS);
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [page],
  );
  return { run, busy, say };
}
