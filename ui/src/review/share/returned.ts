// A returned share file dropped into the program: read, merged, reported.
import { toast } from "../../core/notices/toast";
import type { ReviewStore } from "../session/patching";
import { mergeReturned } from "./merge";
import { readShareFile } from "./shareIo";

export const isHtmlPath = (p: string): boolean => /\.html?$/i.test(p);

export async function mergeShareFile(path: string, store: ReviewStore, say: (text: string) => void = toast): Promise<void> {
  try {
    const payload = await readShareFile(path);
    const doc = store.getState().data;
    if (!doc) return;
    const r = mergeReturned(doc, payload);
    if (r.merged) store.getState().persist(r.doc);
    say(r.report);
  } catch (e) {
    say(e instanceof Error ? e.message : String(e));
  }
}
