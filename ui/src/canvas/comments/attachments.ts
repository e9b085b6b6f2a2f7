// Attachments of a comment: pictures go into the media store (large ones
// through the upload channel), other files into the project's library. An
// attachment is added to the thread only once its file is stored, so a
// failed upload leaves nothing half kept.
import { saveMediaFromFile, toLibraryRef } from "../../core/media/refs";
import { cvText } from "../texts";
import type { Comment } from "./model";

export type Attachment = NonNullable<Comment["attachments"]>[number];

export interface AttachDeps {
  /** Stores a picture; answers its media reference. */
  storePicture(file: File): Promise<string>;
  /** Imports a file into the project's library; answers its media id. Without a project, files are stored like pictures. */
  importFile?: ((file: File) => Promise<string>) | undefined;
  newId(): string;
}

export const isPicture = (file: File): boolean => file.type.startsWith("image/");

/** The attachment of one file once it is stored; a failure is thrown with the store's reason. */
export async function attachmentOf(file: File, deps: AttachDeps, pictureWord: string): Promise<Attachment> {
  if (isPicture(file)) return { id: deps.newId(), kind: "image", ref: await deps.storePicture(file), name: file.name || pictureWord };
  const ref = deps.importFile ? toLibraryRef(await deps.importFile(file)) : await deps.storePicture(file);
  return { id: deps.newId(), kind: "file", ref, name: file.name };
}

export const withAttachment = (c: Comment, a: Attachment): Comment => ({ ...c, attachments: [...(c.attachments ?? []), a] });
export const withoutAttachment = (c: Comment, id: string): Comment => ({ ...c, attachments: (c.attachments ?? []).filter((a) => a.id !== id) });

export const pageAttachDeps = (newId: () => string, library: ((files: readonly File[]) => Promise<string[]>) | undefined): AttachDeps => ({
  storePicture: saveMediaFromFile,
  importFile: library
    ? async (file) => {
        const [id] = await library([file]);
        if (!id) throw new Error(cvText("comments.not_imported"));
        return id;
      }
    : undefined,
  newId,
});
