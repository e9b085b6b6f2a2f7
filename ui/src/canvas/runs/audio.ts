// Cloud sound jobs of model nodes: speech and music from the prompt, a
// transcript from a wired recording, each in one call that reuses the
// node's attempt key after a failure the service may have acted on.
import { fmtQnt } from "../../assistant";
import { t } from "../../core/texts";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import type { NodeCatalogue } from "../nodes/catalogue";
import { indexOf, inputOrder } from "../nodes/inputs";
import { audioSource, mergeResults, type GenResult } from "../nodes/node";
import type { AudioKindInfo, RunBoard, RunClient } from "./deps";
import { retries } from "./retries";
import { runState } from "./state";

const NOTE = { w: 320, h: 120, gap: 200, size: 14 };

export function audioParams(kind: string, prompt: string): Record<string, unknown> {
  if (kind === "speech") return { text: prompt };
  if (kind === "music") return { prompt };
  return {};
}

/** The node's model of its kind; the old id "asr-quality" reads as "asr", an unknown one as the kind's first. */
export function audioModelOf(kind: AudioKindInfo, opts: Record<string, unknown>): string {
  const asked = text(opts.audioModel);
  const wanted = asked === "asr-quality" ? "asr" : asked;
  return kind.models.includes(wanted) ? wanted : (kind.models[0] ?? "");
}

/** The transcript as a text item 200 units right of the node, at its top. */
export function transcriptItem(node: CanvasItem, transcript: string, id: string, colour: string): CanvasItem {
  const x = Math.round((node.x as number) + (node.w as number) + NOTE.gap);
  return { id, type: "text", x, y: Math.round(node.y as number), w: NOTE.w, h: NOTE.h, rot: 0, text: transcript, size: NOTE.size, grow: "fixed", color: colour, parentId: null };
}

export async function runAudioJob(
  board: RunBoard,
  client: RunClient,
  cat: NodeCatalogue,
  node: CanvasItem,
  kind: AudioKindInfo,
  prompt: string,
  fail: (error: unknown) => void,
): Promise<void> {
  const id = node.id;
  const opts = node.opts && typeof node.opts === "object" ? (node.opts as Record<string, unknown>) : {};
  let audioRef = "";
  if (kind.takes === "audio") {
    const index = indexOf(board.items());
    const src = inputOrder(node, index)
      .map((i) => audioSource(index.get(i)!, cat))
      .find((s): s is string => !!s);
    if (!src) return runState.error(id, t("aud.no_audio_in"));
    audioRef = await client.filePath(src).catch(() => src);
  }
  const attempt = client.attempt(text(node.attemptKey) || null);
  board.patch(id, { attemptKey: attempt.key });
  let answer: Awaited<ReturnType<RunClient["runAudio"]>>;
  try {
    answer = await client.runAudio({ idempotencyKey: attempt.key, kind: kind.id, model: audioModelOf(kind, opts), params: audioParams(kind.id, prompt), audioRef });
  } catch (e) {
    return fail(e);
  }
  const now = board.items().find((i) => i.id === id);
  if (!now) return;
  board.patch(id, { attemptKey: null });
  retries.clear(id);
  if (answer.audio && board.projectId) {
    const kept = await client.keepFile(answer.audio, attempt.key, kind.label, board.projectId, "audio");
    const r: GenResult = { id: client.newId(), src: kept.ref, kind: "audio", at: new Date(client.now()).toISOString(), key: attempt.key, path: kept.path, v: kept.v };
    const merged = mergeResults(now, [r]);
    if (merged) board.patch(id, merged);
  }
  if (answer.text) {
    board.patch(id, { transcript: answer.text, transcriptSeconds: answer.seconds || 0 });
    board.add(transcriptItem(now, answer.text, client.newId(), board.textColour()));
  }
  const spent = answer.tokens ?? 0;
  if (spent > 0) client.say(t("vid.charged", { v0: fmtQnt(spent) }), true);
}
