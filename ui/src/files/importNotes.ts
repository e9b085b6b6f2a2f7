// What an import tells the user: the files left in place with the offer to
// copy them after all, and one line of the failures.
import { toast } from "../frame";
import { locale, t } from "../core/texts";
import { splitPath } from "../core/units/unitRule";
import { queueBackgroundCopy } from "./copyQueue";
import { appFilesStore, patchRow, type FilesStore } from "./filesStore";
import type { ImportResult, LeftInPlace } from "./importPlan";

const GIB = 1_073_741_824;
const FAIL_SHOWN = 3;

/** GB with one decimal in the local number format. */
export function gbText(bytes: number): string {
  return (bytes / GIB).toLocaleString(locale(), { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

/** The toast text of files left in place; "" when there are none. */
export function leftInPlaceText(entries: readonly LeftInPlace[]): string {
  if (entries.length === 0) return "";
  const total = entries.reduce((sum, e) => sum + e.size, 0);
  if (entries.length === 1) return t("import.left_one", { v0: gbText(total) });
  return t("import.left_many", { v0: entries.length, v1: gbText(total) });
}

/** Copies the left files after all: each row without a copy target gets its planned one. */
export function copyLeftInPlace(entries: readonly LeftInPlace[], store: FilesStore = appFilesStore): void {
  for (const e of entries) {
    let set = false;
    patchRow(store, e.id, (r) => {
      if (typeof r.copyTo === "string" && r.copyTo !== "") return null;
      set = true;
      return { ...r, copyTo: e.target };
    });
    if (set) void queueBackgroundCopy(e.id, store);
  }
}

export function noteLeftInPlace(entries: readonly LeftInPlace[], store: FilesStore = appFilesStore): void {
  const message = leftInPlaceText(entries);
  if (message === "") return;
  toast(message, { label: t("import.copy_anyway"), run: () => copyLeftInPlace(entries, store) });
}

/** The first failures as "name: error", joined, with the count of the rest; "" when nothing failed. */
export function failLine(results: readonly ImportResult[]): string {
  const failed = results.filter((r) => typeof r.error === "string");
  if (failed.length === 0) return "";
  const shown = failed.slice(0, FAIL_SHOWN).map((r) =>
    r.sentence ? r.error! : t("import.fail_item", {
      v0: splitPath(r.path).name || r.path,
      v1: r.error === "no-root" ? t("import.err_no_root") : r.error || t("import.err_upload"),
    }),
  );
  const more = failed.length - FAIL_SHOWN;
  // A whole sentence stands apart from the short "name: error" items.
  const line = shown.reduce((acc, s, i) => (i === 0 ? s : `${acc}${failed[i - 1]!.sentence ? " " : "; "}${s}`), "");
  return line + (more > 0 ? ` ${t("import.fail_more", { v0: more })}` : "");
}
