// Pictures of an export carried inside it: each reference is resolved to an
// address the window can load and read as a data URL; a picture that cannot
// be had becomes the line that says so.
import { resolveLocalMedia } from "../media/refs";
import { t } from "../texts";
import type { ExportRow } from "./exportRows";

export type ResolveUrl = (ref: string) => Promise<string>;

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(t("page.image_unreadable"))));
    reader.onerror = () => reject(new Error(t("page.image_unreadable")));
    reader.readAsDataURL(blob);
  });
}

async function pictureData(src: string, resolve: ResolveUrl): Promise<string> {
  if (src.startsWith("data:")) return src;
  const url = await resolve(src);
  if (!url) throw new Error(t("page.image_unreadable"));
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(t("page.image_unreadable"));
  return readAsDataUrl(await answer.blob());
}

export async function inlineExportImages(rows: readonly ExportRow[], resolve: ResolveUrl = resolveLocalMedia): Promise<ExportRow[]> {
  return Promise.all(
    rows.map(async (row): Promise<ExportRow> => {
      if (row.kind !== "img") return row;
      try {
        if (!row.src) throw new Error(t("page.image_unreadable"));
        return { ...row, data: await pictureData(row.src, resolve) };
      } catch {
        return { kind: "p", text: t("page.image_missing") };
      }
    }),
  );
}
