// The models of the server the user named in the settings (the list its
// /v1/models answers), offered beside the catalogue's under the server's
// name. Their ids carry the model's name, so that a chat's choice reads
// back after a restart, also before the server has answered, and a turn
// goes to that server rather than to a cloud model.
import { assistantServerApi } from "../core/native/assistantTools";
import { tellAll } from "./listeners";
import type { ChatModel } from "./models";

const PREFIX = "srv:";
/** What a chat keeps of a model id. */
const ID_MAX = 40;

let known: { url: string; models: string[] } = { url: "", models: [] };
let asking: { url: string; done: Promise<void> } | null = null;
const listeners = new Set<() => void>();

export function onServerModels(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const addressOf = (settingsUrl: unknown): string => (typeof settingsUrl === "string" ? settingsUrl.trim() : "");

/** The server as the menu names it: its host and port, else the address as given. */
export function serverName(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

// FNV-1a: a short stable tail for names that do not fit.
function hashOf(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(36);
}

/** The name when it fits a chat's id, else its start and a hash of the whole. */
export function servedId(name: string): string {
  if (PREFIX.length + name.length <= ID_MAX) return PREFIX + name;
  const tail = `~${hashOf(name)}`;
  return PREFIX + name.slice(0, ID_MAX - PREFIX.length - tail.length) + tail;
}

export const isServedId = (id: string | null | undefined): boolean => !!id && id.startsWith(PREFIX);

function servedModel(name: string, url: string): ChatModel {
  return { id: servedId(name), kind: "local", label: name, short: name, note: "", ctx: 0, tools: "json", served: { name, server: serverName(url) } };
}

/**
 * The named server's models; `keep`, a served id a chat chose that the list
 * does not hold (the server has not answered yet, or is down), is kept as
 * it reads, so that the chat stays on that server.
 */
export function servedModels(settingsUrl: unknown, keep?: string | null): ChatModel[] {
  const url = addressOf(settingsUrl);
  if (!url) return [];
  const list = known.url === url ? known.models.map((name) => servedModel(name, url)) : [];
  if (keep && isServedId(keep) && !list.some((m) => m.id === keep)) list.push(servedModel(keep.slice(PREFIX.length), url));
  return list;
}

/** Asks the named server for its models; one question per address at a time. A failure leaves the list empty. */
export function refreshServerModels(settingsUrl: unknown): Promise<void> {
  const url = addressOf(settingsUrl);
  if (!url) {
    if (known.url || known.models.length) {
      known = { url: "", models: [] };
      tellAll(listeners);
    }
    return Promise.resolve();
  }
  if (asking?.url === url) return asking.done;
  const done = assistantServerApi
    .llmProbe(url)
    .then((r) => (r?.ok && Array.isArray(r.models) ? r.models.filter((m): m is string => typeof m === "string" && m !== "") : []))
    .catch((): string[] => [])
    .then((models) => {
      if (asking?.url === url) asking = null;
      if (known.url === url && known.models.join("\n") === models.join("\n")) return;
      known = { url, models };
      tellAll(listeners);
    });
  asking = { url, done };
  return done;
}

const listedName = (id: string, url: string): string | undefined => (known.url === url ? known.models.find((name) => servedId(name) === id) : undefined);

/** The model a turn answers with: a served one as the server lists it, asked again when the list does not hold it yet. */
export async function servedNow(model: ChatModel, settingsUrl: unknown): Promise<ChatModel> {
  if (!model.served) return model;
  const url = addressOf(settingsUrl);
  if (listedName(model.id, url) === undefined) await refreshServerModels(url);
  const name = listedName(model.id, url);
  return name === undefined ? model : servedModel(name, url);
}

/** For tests. */
export function resetServerModels(): void {
  known = { url: "", models: [] };
  asking = null;
}
