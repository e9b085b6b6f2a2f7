// The files of a message: the kind by extension, the id, and the dialog's
// filters by kind.
import type { FileFilter } from "../../core/native/projects";
import { t } from "../../core/texts";
import type { Attachment, FileKind } from "../chats";

const KINDS: Record<Exclude<FileKind, "other">, readonly string[]> = {
  image: ["png", "jpg", "jpeg", "webp", "gif", "bmp"],
  pdf: ["pdf"],
  doc: ["docx"],
  text: "txt md markdown json csv tsv log xml yml yaml js jsx ts tsx rs py go java c h cpp cs css html sh toml ini sql srt vtt".split(" "),
};

export function kindOf(name: string): FileKind {
  const ext = name.toLowerCase().split(".").pop() ?? "";
  for (const [kind, list] of Object.entries(KINDS)) if (list.includes(ext)) return kind as FileKind;
  return "other";
}

let counter = 0;
export const attachmentId = (): string => `f${Date.now().toString(36)}${(counter++).toString(36)}`;

export const MAX_FILES = 8;

export function attachmentOf(path: string): Attachment {
  const name = path.split("/").pop() || path;
  return { id: attachmentId(), name, path, kind: kindOf(name) };
}

/** The list with the new paths, without duplicates, at most eight. */
export function withFiles(list: readonly Attachment[], paths: readonly string[]): Attachment[] {
  const known = new Set(list.map((f) => f.path));
  const added = paths.filter((p) => !known.has(p)).map(attachmentOf);
  return [...list, ...added].slice(0, MAX_FILES);
}

export const dialogFilters = (): FileFilter[] => [
  { name: t("panel.filter_all"), extensions: [...KINDS.image, ...KINDS.pdf, ...KINDS.doc, ...KINDS.text] },
  { name: t("panel.filter_images"), extensions: [...KINDS.image] },
  { name: t("panel.filter_docs"), extensions: [...KINDS.pdf, ...KINDS.doc, ...KINDS.text] },
  { name: t("panel.filter_any"), extensions: ["*"] },
];
