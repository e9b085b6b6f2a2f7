// The files of a message: the kind by extension, the id, the dialog's
// filters by kind, and pasted or dropped files, which come without a path
// and are stored in the media library first.
import { blobToBase64 } from "../../core/media/base64";
import { mediaLibraryApi } from "../../core/native/mediaLibrary";
import type { FileFilter } from "../../core/native/projects";
import { t } from "../../core/texts";
import type { Attachment, FileKind } from "../chats";
import { isBlind, seeingAlternative, type ChatModel } from "../models";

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

/** The list with the new attachments, none twice by path, at most eight. */
export function withAttachments(list: readonly Attachment[], added: readonly Attachment[]): Attachment[] {
  const known = new Set(list.map((f) => f.path));
  const fresh = added.filter((f) => !known.has(f.path) && known.add(f.path));
  return [...list, ...fresh].slice(0, MAX_FILES);
}

export const withFiles = (list: readonly Attachment[], paths: readonly string[]): Attachment[] => withAttachments(list, paths.map(attachmentOf));

const TYPE_EXT: Record<string, string> = { "image/png": "png", "image/jpeg": "jpg", "image/webp": "webp", "image/gif": "gif", "image/bmp": "bmp", "application/pdf": "pdf", "text/plain": "txt" };

function extOf(file: File): string {
  const dot = file.name.lastIndexOf(".");
  if (dot > 0 && dot < file.name.length - 1) return file.name.slice(dot + 1).toLowerCase();
  return TYPE_EXT[file.type] ?? "bin";
}

/**
 * Pasted or dropped files as attachments: the same name and size once, no
 * more than `room`, each stored in the media library under its bytes and
 * shown under the name it came with.
 */
export async function storeFiles(files: readonly File[], room: number): Promise<Attachment[]> {
  const seen = new Set<string>();
  const unique = files.filter((f) => {
    const key = `${f.name}\n${f.size}`;
    return !seen.has(key) && seen.add(key);
  });
  const out: Attachment[] = [];
  for (const file of unique.slice(0, Math.max(0, room))) {
    const ext = extOf(file);
    const stored = await mediaLibraryApi.saveMedia(await blobToBase64(file), ext);
    const path = await mediaLibraryApi.getMediaPath(stored);
    const name = file.name || `${stored}`;
    out.push({ id: attachmentId(), name, path, kind: kindOf(name.includes(".") ? name : `${name}.${ext}`) });
  }
  return out;
}

export const dialogFilters = (): FileFilter[] => [
  { name: t("panel.filter_all"), extensions: [...KINDS.image, ...KINDS.pdf, ...KINDS.doc, ...KINDS.text] },
  { name: t("panel.filter_images"), extensions: [...KINDS.image] },
  { name: t("panel.filter_docs"), extensions: [...KINDS.pdf, ...KINDS.doc, ...KINDS.text] },
  { name: t("panel.filter_any"), extensions: ["*"] },
];

/** What an attached picture means for the answer model; null without one. */
export function pictureWarning(files: readonly Attachment[], model: ChatModel | null): string | null {
  if (!model || !files.some((f) => f.kind === "image")) return null;
  if (!isBlind(model)) return t("panel.pic_cost");
  const alt = seeingAlternative(model);
  return `${model.label} ${t("panel.blind")}${alt ? t("panel.blind_alt", { v0: alt.label }) : ""}`;
}
