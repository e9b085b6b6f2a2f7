// The ids of the media rows whose outside file is missing, asked again when
// the window gains focus and when a row's place or marks change.
import { useEffect, useState } from "react";
import { missingMedia } from "../core/media/locate";
import type { Rec } from "../core/model/types";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** What the check depends on: each row's id, path, gone mark and copy failure. */
export const missingKey = (rows: readonly Rec[]): string =>
  rows.map((r) => [text(r.id), text(r.extPath), r.gone === true ? "g" : "", text(r.copyErr)].join("\u0001")).join("\u0002");

export function useMissingMedia(rows: readonly Rec[]): ReadonlySet<string> {
  const [missing, setMissing] = useState<ReadonlySet<string>>(new Set());
  const key = missingKey(rows);
  useEffect(() => {
    let live = true;
    const check = () => void missingMedia(rows).then((ids) => live && setMissing(ids));
    check();
    window.addEventListener("focus", check);
    return () => {
      live = false;
      window.removeEventListener("focus", check);
    };
    // The rows are read through their key: a new array of the same rows asks nothing.
  }, [key]);
  return missing;
}
