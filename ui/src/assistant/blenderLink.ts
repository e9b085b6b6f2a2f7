// The panel's link to Blender through the bridge: connected with the facts
// the add-on reports (its trust level among them), connecting, or failed
// with the error; one state for every view of the panel.
import { blenderApi } from "../core/native/blender";
import { messageOf } from "../core/native/errors";
import { t } from "../core/texts";
import { tellAll } from "./listeners";

export interface BridgeFacts {
  blender_version?: string;
  blend_file?: string;
  trust?: string;
  [key: string]: unknown;
}

export type BlenderLink =
  | { status: "off" }
  | { status: "calling" }
  | { status: "ok"; info: BridgeFacts }
  | { status: "err"; error: string };

let link: BlenderLink = { status: "off" };
let lastInfo: BridgeFacts = {};
let asked = 0;
const listeners = new Set<() => void>();

export const blenderLink = (): BlenderLink => link;

export function onBlenderLink(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function set(next: BlenderLink): void {
  link = next;
  if (next.status === "ok") lastInfo = next.info;
  tellAll(listeners);
}

/** Asks the bridge for its facts; a later call or a disconnect makes an earlier answer moot. */
export async function connectBlender(port: number, call: typeof blenderApi.bridgeCall = blenderApi.bridgeCall): Promise<BlenderLink> {
  const mine = ++asked;
  set({ status: "calling" });
  let next: BlenderLink;
  try {
    const reply = await call(port, "get_bridge_info", {});
    next =
      reply?.ok === true
        ? { status: "ok", info: (reply.result && typeof reply.result === "object" ? reply.result : {}) as BridgeFacts }
        : { status: "err", error: (typeof reply?.message === "string" && reply.message) || t("card.code_no_reason") };
  } catch (e) {
    next = { status: "err", error: messageOf(e) };
  }
  if (mine === asked) set(next);
  return link;
}

/** A call's outcome moves a connected link: a failure to "err", the next success back to "ok". */
export function noteBridgeCall(outcome: { ok: true } | { ok: false; error: string }): void {
  if (link.status === "off" || link.status === "calling") return;
  if (outcome.ok) {
    if (link.status !== "ok") set({ status: "ok", info: lastInfo });
  } else set({ status: "err", error: outcome.error });
}

export function disconnectBlender(): void {
  asked += 1;
  set({ status: "off" });
}

export const linkTrust = (l: BlenderLink): string | null => (l.status === "ok" && typeof l.info.trust === "string" ? l.info.trust : null);
