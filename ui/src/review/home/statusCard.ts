// What the exchange's status card says in each state: the heading's count,
// the lines, the one action, and while on the upload and download lines.
import { t } from "../../core/texts";
import type { FbSnapshot } from "../client/client";
import { codeOf, fbErrorText, termsText } from "../client/texts";
import { percentOf, recOf } from "../model/fields";

export type CardAction = "again" | "retry" | null;

export interface CardModel {
  state: FbSnapshot["state"];
  waiting: number;
  lines: string[];
  action: CardAction;
  /** Upload and download lines while on. */
  jobs: string[];
  code: string;
  terms: string;
}

const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function jobLines(snap: Pick<FbSnapshot, "queue">): string[] {
  const out: string[] = [];
  for (const raw of snap.queue.ups) {
    const u = recOf(raw);
    const err = typeof u.err === "string" ? u.err : "";
    out.push(err.startsWith("net:") ? t("fb.card.up_net") : t("fb.card.up", { pct: percentOf(u.sent, u.total) }));
  }
  for (const raw of snap.queue.dls) {
    const d = recOf(raw);
    out.push(d.no_space === true ? t("fb.card.dl_space") : t("fb.card.dl", { pct: percentOf(d.done, d.files) }));
  }
  return out;
}

export function cardModel(snap: Pick<FbSnapshot, "state" | "err" | "waiting" | "gone" | "queue" | "me">): CardModel {
  const base: CardModel = { state: snap.state, waiting: snap.waiting, lines: [], action: null, jobs: [], code: "", terms: "" };
  switch (snap.state) {
    case "checking":
      return { ...base, lines: [t("fb.card.checking")] };
    case "soon":
      return { ...base, lines: [t("fb.card.soon")] };
    case "off": {
      const lines = [t("fb.card.off")];
      if (snap.gone) lines.push(t("fb.card.off_counts", { deleted: count(snap.gone.deleted), kept: count(snap.gone.kept) }));
      lines.push(t("fb.card.off_body"));
      return { ...base, lines, action: "again" };
    }
    case "offline":
      return { ...base, lines: [t("fb.card.offline"), t("fb.card.offline_body")], action: "retry" };
    case "error":
      return { ...base, lines: [snap.err ? fbErrorText(snap.err) : t("fb.card.offline")], action: "retry" };
    case "on":
      return { ...base, code: codeOf(snap.me), terms: termsText(snap.me), jobs: jobLines(snap) };
  }
}
