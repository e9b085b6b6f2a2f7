// Hands models to the open Blender through the bridge: one "execute_code"
// request per call, its script's `_result` the answer. Failures are values
// carrying the text the status line shows.
import type { Rec } from "../../core/model/types";
import { blenderApi, fileDialogApi, messageOf, storageApi } from "../../core/native";
import { t } from "../../core/texts";
import { binsOf, folderModels, panelItems } from "../projectPanel";
import { itemPath } from "../unitCommands";
import { appendScript, importFileOf, importScript, listImagesScript, openScript, type ImportFile } from "./blenderScripts";
import { FOLDER_ASK_MODELS, isBlend, unitFactor, type UpAxis } from "./modelFormats";

export const DEFAULT_BRIDGE_PORT = 9877;

export type Outcome<T> = { ok: true; value: T } | { ok: false; text: string };

type BridgeCall = typeof blenderApi.bridgeCall;
let bridgeCall: BridgeCall = (...args) => blenderApi.bridgeCall(...args);

/** Lets tests stand in for the bridge. */
export function setBridgeCallForTests(call: BridgeCall | null): void {
  bridgeCall = call ?? ((...args) => blenderApi.bridgeCall(...args));
}

/** The setting assistant.bridge.port when it is a whole number 1 to 65535, else 9877. */
export function bridgePort(settings: unknown): number {
  const port = ((settings as Rec | null)?.assistant as Rec | undefined)?.bridge as Rec | undefined;
  const v = port?.port;
  return typeof v === "number" && Number.isInteger(v) && v >= 1 && v <= 65535 ? v : DEFAULT_BRIDGE_PORT;
}

// An unknown command (no bridge built in) and a refused connection (kind set) both mean no link.
function bridgeFailure(e: unknown): string {
  const kind = (e as { kind?: unknown } | null)?.kind;
  const text = messageOf(e);
  if (kind !== undefined || /^Command \S+ not found$/.test(text)) return t("d3.bridge_off");
  return text || t("d3.bridge_off");
}

async function run<T>(code: string, port: number): Promise<Outcome<T>> {
  let reply;
  try {
    reply = await bridgeCall(port, "execute_code", { code });
  } catch (e) {
    return { ok: false, text: bridgeFailure(e) };
  }
  if (!reply || reply.ok !== true) return { ok: false, text: (typeof reply?.message === "string" && reply.message) || t("d3.not_accepted") };
  return { ok: true, value: reply.result as T };
}

export interface ImportResult {
  imported: string[];
  failed: string[];
  baked: string[];
}

interface Placement {
  unit: string | null;
  up: UpAxis;
  scale: number;
  port: number;
}

function importSpecs(paths: readonly string[], up: UpAxis): ImportFile[] {
  return paths.map((p) => importFileOf(p, up)).filter((f): f is ImportFile => f !== null);
}

export function sendModel(o: Placement & { path: string; name: string }): Promise<Outcome<ImportResult>> {
  return run(importScript(importSpecs([o.path], o.up), unitFactor(o.unit) * o.scale), o.port);
}

export function sendModels(o: Placement & { files: readonly string[]; collection: string | null }): Promise<Outcome<ImportResult>> {
  return run(importScript(importSpecs(o.files, o.up), unitFactor(o.unit) * o.scale, o.collection), o.port);
}

export interface AppendResult {
  collections: { name: string; objects: number }[];
  failed: { name: string; why: string }[];
}

export function appendBlendFiles(o: { files: readonly string[]; port: number }): Promise<Outcome<AppendResult>> {
  return run(appendScript(o.files), o.port);
}

export function openBlendFile(o: { path: string; port: number }): Promise<Outcome<{ opened: string }>> {
  return run(openScript(o.path), o.port);
}

export interface BlendImage {
  name: string;
  path: string;
  packed: boolean;
}

export function listBlendImages(o: { path: string; port: number }): Promise<Outcome<{ images: BlendImage[] }>> {
  return run(listImagesScript(o.path), o.port);
}

// ---- The messages of a send ---------------------------------------------

const fileName = (path: string): string => path.split(/[\\/]/).pop() ?? path;


export interface SourceChoice {
  /** The row's original file, when it was recorded. */
  origPath?: string | null;
  /** Whether paths exist on disk. */
  exists: (paths: string[]) => Promise<boolean[]>;
  /** Asks the user for the original; null when they decline. */
  pickOriginal: (question: string) => Promise<string | null>;
}

/** The source choice of a media row: its recorded original, the disk's answer on paths, the open-file dialog. */
export function rowBlendSource(row: Rec | undefined): SourceChoice {
  return {
    origPath: typeof row?.origPath === "string" ? row.origPath : null,
    exists: (paths) => storageApi.pathsExist(paths),
    // A dismissed or failed dialog is no answer: the send then explains what is lost.
    pickOriginal: (question) => fileDialogApi.pickOpenFile([{ name: "Blender", extensions: ["blend"] }], question).catch(() => null),
  };
}

/** The .blend file to send: the original when recorded, else the copy unless its textures stayed behind. */
export async function resolveBlendSource(path: string, port: number, choice: SourceChoice): Promise<Outcome<string>> {
  if (choice.origPath && (await choice.exists([choice.origPath]).catch(() => [false]))[0]) return { ok: true, value: choice.origPath };
  const listed = await listBlendImages({ path, port });
  if (!listed.ok) return listed;
  const outside = (listed.value?.images ?? []).filter((i) => !i.packed);
  const found = outside.length ? await choice.exists(outside.map((i) => i.path)).catch(() => outside.map(() => false)) : [];
  const lost = outside.find((_, i) => !found[i]);
  if (!lost) return { ok: true, value: path };
  const picked = await choice.pickOriginal(t("d3.where_original", { v0: fileName(path) }));
  if (picked) return { ok: true, value: picked };
  return { ok: false, text: t("d3.no_original", { v0: fileName(path), v1: lost.name, v2: lost.path }) };
}

export interface ActiveSend extends Placement {
  path: string;
  name: string;
  source?: SourceChoice;
}

/** Sends the active model: a .blend is appended from its resolved source, other files imported. */
export async function sendActiveModel(o: ActiveSend): Promise<Outcome<string>> {
  if (isBlend(o.path)) {
    const source = o.source ? await resolveBlendSource(o.path, o.port, o.source) : ({ ok: true, value: o.path } as const);
    if (!source.ok) return source;
    const done = await appendBlendFiles({ files: [source.value], port: o.port });
    if (!done.ok) return done;
    const col = done.value.collections[0];
    if (!col) return { ok: false, text: done.value.failed[0]?.why || t("d3.not_accepted") };
    return { ok: true, value: t("d3.appended", { v0: col.name, v1: col.objects }) };
  }
  const done = await sendModel(o);
  if (!done.ok) return done;
  if (done.value.imported.length === 0) return { ok: false, text: t("d3.not_accepted") };
  return { ok: true, value: t("d3.sent", { v0: done.value.imported.length }) };
}

export async function openWholeBlend(path: string, port: number): Promise<Outcome<string>> {
  const done = await openBlendFile({ path, port });
  return done.ok ? { ok: true, value: t("d3.opened_whole", { v0: fileName(path) }) } : done;
}

/** A folder of the project panel sent as one collection; `ask` is asked from eight models on. */
export async function sendFolder(
  o: { files: readonly string[]; folder: string; unit: string | null; up: UpAxis | null; port: number },
  ask: (question: string) => Promise<boolean>,
): Promise<Outcome<string>> {
  if (o.files.length === 0) return { ok: false, text: t("d3.nothing_to_send") };
  if (o.files.length >= FOLDER_ASK_MODELS && !(await ask(t("d3.folder_ask", { v0: o.files.length })))) return { ok: false, text: "" };
  const collection = o.folder || "3D";
  const blends = o.files.filter(isBlend);
  const others = o.files.filter((f) => !isBlend(f));
  let count = 0;
  if (blends.length) {
    const done = await appendBlendFiles({ files: blends, port: o.port });
    if (!done.ok) return done;
    count += done.value.collections.length;
  }
  if (others.length) {
    const done = await sendModels({ files: others, collection, unit: o.unit ?? "m", up: o.up ?? "z", scale: 1, port: o.port });
    if (!done.ok) return done;
    count += done.value.imported.length;
  }
  return { ok: true, value: t("d3.folder_sent", { v0: count, v1: collection }) };
}


/** A folder of the work's project panel (null for the root) sent with the active model's unit and up axis. */
export function sendPanelFolder(
  unit: Rec,
  folder: string | null,
  name: string,
  o: { unit: string | null; up: UpAxis | null; port: number },
  ask: (question: string) => Promise<boolean>,
): Promise<Outcome<string>> {
  const files = folderModels(panelItems(unit), binsOf(unit), folder)
    .map((i) => itemPath(unit, i.id))
    .filter((p) => p !== "");
  return sendFolder({ files, folder: folder === null ? "" : name, ...o }, ask);
}
