// The late pass of an open board: once when it opens and every 60 s after,
// one pass at a time, with the page's job registry and media library; and
// the poll of its video jobs, at once and every 5 s.
import { ackJob, claimJob, keepPicture, PAGE_ID, pendingJobs } from "../../assistant";
import { toast } from "../../core/notices/toast";
import { uid } from "../../core/model/uid";
import { appStore } from "../../core/store";
import type { BoardEditor } from "../board/editor";
import { LATE_EVERY_MS, lateMemory, latePass, type LateDeps } from "./late";
import { editorBoard, runClient } from "./runner";
import { videoPoll } from "./video";

const POLL_EVERY_MS = 5000;

/** Ids of the chat's messages: their picture cards run under "gen:" keys too. */
function chatMessage(id: string): boolean {
  const chats = (appStore.getState().data?.assistant as { chats?: { msgs?: { id?: unknown }[] }[] } | undefined)?.chats ?? [];
  return chats.some((c) => (c.msgs ?? []).some((m) => m.id === id));
}

const pageLateDeps: LateDeps = {
  pending: pendingJobs,
  claim: claimJob,
  ack: ackJob,
  async keep(url, key, projectId) {
    const kept = await keepPicture(url, key, "", projectId ? { id: projectId } : null);
    return { ref: kept.ref, path: kept.path, v: kept.v };
  },
  say: (text) => toast(text),
  log: (line) => console.info(line),
  now: () => Date.now(),
  newId: uid,
  page: PAGE_ID,
  foreign: chatMessage,
};

export function watchLate(editor: BoardEditor, deps: LateDeps = pageLateDeps): () => void {
  const memory = lateMemory(deps.now());
  const board = editorBoard(editor);
  let closed = false;
  let going = false;
  const pass = async () => {
    if (closed || going || editor.readOnly()) return;
    going = true;
    try {
      await latePass(board, deps, memory);
    } catch (e) {
      console.warn("[gen] late pass failed", e);
    } finally {
      going = false;
    }
  };
  void pass();
  const timer = setInterval(() => void pass(), LATE_EVERY_MS);
  const videos = videoPoll(board, runClient());
  const poll = () => void (closed ? undefined : videos.tick());
  poll();
  const polls = setInterval(poll, POLL_EVERY_MS);
  return () => {
    closed = true;
    clearInterval(timer);
    clearInterval(polls);
  };
}
