// The media references' index follows the document's media rows, so a
// "library://" reference resolves after a start or a reload as well as
// right after the row was made, and a row that moved its file is loaded
// again from its new place.
import type { Rec } from "../model/types";
import { setLibraryIndex } from "./refs";

interface MediaSource {
  getState(): { data: { media: readonly Rec[] } | null };
  subscribe(listener: () => void): () => void;
}

/** Keeps the index in step with the source's rows; answers the way to stop. */
export function followLibraryRows(source: MediaSource): () => void {
  let last: readonly Rec[] | null = null;
  const follow = () => {
    const media = source.getState().data?.media ?? null;
    // Before a document is loaded the references wait for it rather than find nothing.
    if (media === null || media === last) return;
    last = media;
    setLibraryIndex(media);
  };
  follow();
  return source.subscribe(follow);
}
