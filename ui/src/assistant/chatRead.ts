// Reading the assistant's section of the document: whatever is stored comes
// back in its shape, within its limits; what does not fit is dropped, what
// is missing gets its default. A duplicated id gets a fresh one, so that an
// operation by id never reaches two records at once.
import { DEFAULT_MCP_URL } from "../core/model/defaults";
import { isRec, type Rec } from "../core/model/types";
import { uid } from "../core/model/uid";
import { t } from "../core/texts";
import { aliasModel } from "./models";

export const LIMITS = {
  chats: 80,
  folders: 40,
  memory: 60,
  msgs: 400,
  text: 20_000,
  files: 8,
} as const;

export const DEFAULT_BRIDGE_PORT = 9877;

export type Role = "user" | "assistant" | "tool" | "note";
export type FileKind = "image" | "pdf" | "doc" | "text" | "other";
export type Bucket = "msgs" | "gen" | "stt" | "talk";

export interface Spend {
  free: boolean;
  kopecks: number;
  tokens: number | null;
  tokensIn: number;
  tokensOut: number;
}

export interface Attachment {
  id: string;
  name: string;
  path: string;
  kind: FileKind;
  /** A shot of the Blender viewport: counts more in the context estimate. */
  bridgeShot?: true;
}

export interface Choice {
  id: string;
  label: string;
}

export interface GenModelChoice extends Choice {
  provider: string;
  family: string;
  variant: string;
  shapes: Choice[];
  sizes: Choice[];
  qualities: Choice[];
}

export type Ask =
  | { kind: "gen"; prompt: string; models: GenModelChoice[]; model: string; shape: string; size: string; quality: string; count: number }
  | { kind: "code"; code: string; why: string };

export interface Message {
  id: string;
  role: Role;
  text: string;
  at: number;
  tool?: string;
  err?: true;
  kind?: string;
  spend?: Spend;
  ref?: { kind: string; id: string; label: string };
  pick?: Choice[];
  pic?: string;
  ask?: Ask;
  askDone?: "run" | "skip" | "auto" | "done" | "failed" | "cancelled";
  files?: Attachment[];
  /** An answer cut short by «Стоп»: the text shown until then. */
  stopped?: true;
}

export interface Ledger {
  msgs: number;
  gen: number;
  stt: number;
  talk: number;
  free: number;
  gaps: number;
  unknown: boolean;
}

export interface Chat {
  id: string;
  title: string;
  at: number;
  editedAt: number;
  folderId: string | null;
  model?: string;
  digest?: { text: string; n: number; at: number };
  fold?: { upto: number; text: string; at: number };
  cost: Ledger;
  ctxUsed?: { tokens: number; n: number; at: number };
  /** False when the user switched the Blender bridge off for this chat. */
  blender?: false | undefined;
  msgs: Message[];
}

export interface Folder {
  id: string;
  name: string;
  open: boolean;
}

export interface Fact {
  id: string;
  text: string;
  at: number;
  from: string;
}

export interface AssistantSection {
  chats: Chat[];
  folders: Folder[];
  memory: Fact[];
  model: string | null;
  mcp: { url: string; on: boolean };
  bridge: { port: number; on: boolean };
  openId: string | null;
}

/** At most `n` UTF-16 units, never ending inside a surrogate pair. */
export function cutText(value: unknown, n: number): string {
  if (typeof value !== "string") return "";
  if (value.length <= n) return value;
  const code = value.charCodeAt(n - 1);
  return value.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
}

const recOf = (v: unknown): Rec => (isRec(v) ? v : {});
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const lastOf = <T>(list: T[], n: number): T[] => (list.length > n ? list.slice(list.length - n) : list);
const stamp = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);
const amount = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);
const textOr = (v: unknown, n: number): string | undefined => {
  const s = cutText(v, n);
  return s === "" ? undefined : s;
};

/** The id as stored when it is a usable text not taken yet, else a fresh one. */
function idOf(v: unknown, taken: Set<string>): string {
  let id = cutText(v, 40);
  while (id === "" || taken.has(id)) id = uid();
  taken.add(id);
  return id;
}

const ROLES: readonly Role[] = ["user", "assistant", "tool", "note"];
const FILE_KINDS: readonly FileKind[] = ["image", "pdf", "doc", "text", "other"];
const ASK_DONE = ["run", "skip", "auto", "done", "failed", "cancelled"] as const;

function readSpend(v: unknown): Spend {
  const r = recOf(v);
  const num = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
  return {
    free: r.free === true,
    kopecks: num(r.kopecks),
    tokens: typeof r.tokens === "number" && Number.isFinite(r.tokens) ? r.tokens : null,
    tokensIn: num(r.tokensIn),
    tokensOut: num(r.tokensOut),
  };
}

function readChoices(v: unknown, most: number, idLen: number, labelLen: number): Choice[] {
  const out: Choice[] = [];
  for (const item of listOf(v)) {
    const r = recOf(item);
    const id = cutText(r.id, idLen);
    if (id === "") continue;
    out.push({ id, label: cutText(r.label, labelLen) });
    if (out.length === most) break;
  }
  return out;
}

function readGenModel(v: unknown): GenModelChoice | null {
  const r = recOf(v);
  const id = cutText(r.id, 40);
  if (id === "") return null;
  return {
    id,
    label: cutText(r.label, 80),
    provider: cutText(r.provider, 40),
    family: cutText(r.family, 40),
    variant: cutText(r.variant, 40),
    shapes: readChoices(r.shapes, 16, 24, 60),
    sizes: readChoices(r.sizes, 16, 24, 60),
    qualities: readChoices(r.qualities, 16, 24, 60),
  };
}

function readAsk(v: unknown): Ask | undefined {
  const r = recOf(v);
  if (r.kind === "gen") {
    const prompt = cutText(r.prompt, 4000);
    const models = listOf(r.models).map(readGenModel).filter((m): m is GenModelChoice => m !== null).slice(0, 12);
    if (prompt === "" || models.length === 0) return undefined;
    const count = typeof r.count === "number" && Number.isFinite(r.count) ? Math.min(8, Math.max(1, Math.round(r.count))) : 1;
    return {
      kind: "gen",
      prompt,
      models,
      model: cutText(r.model, 40),
      shape: cutText(r.shape, 24),
      size: cutText(r.size, 24),
      quality: cutText(r.quality, 24),
      count,
    };
  }
  if (r.kind === "code") {
    const code = cutText(r.code, LIMITS.text);
    return code === "" ? undefined : { kind: "code", code, why: cutText(r.why, 300) };
  }
  return undefined;
}

function readFiles(v: unknown): Attachment[] {
  const out: Attachment[] = [];
  const taken = new Set<string>();
  for (const item of listOf(v)) {
    const r = recOf(item);
    const path = cutText(r.path, 1000);
    if (path === "") continue;
    const kind = FILE_KINDS.includes(r.kind as FileKind) ? (r.kind as FileKind) : "other";
    const file: Attachment = { id: idOf(r.id, taken), name: cutText(r.name, 200), path, kind };
    if (r.bridgeShot === true) file.bridgeShot = true;
    out.push(file);
    if (out.length === LIMITS.files) break;
  }
  return out;
}

/** One message in its shape; `taken` holds the ids of the chat read so far. */
export function readMessage(v: unknown, taken: Set<string> = new Set()): Message {
  const r = recOf(v);
  const role = ROLES.includes(r.role as Role) ? (r.role as Role) : "assistant";
  const m: Message = { id: idOf(r.id, taken), role, text: cutText(r.text, LIMITS.text), at: stamp(r.at) };
  const tool = textOr(r.tool, 60);
  if (tool) m.tool = tool;
  if (r.err === true) m.err = true;
  const kind = textOr(r.kind, 24);
  if (kind) m.kind = kind;
  if (kind === "spend") m.spend = readSpend(r.spend);
  if (isRec(r.ref)) {
    const ref = { kind: cutText(r.ref.kind, 20), id: cutText(r.ref.id, 40), label: cutText(r.ref.label, 120) };
    if (ref.kind && ref.id) m.ref = ref;
  }
  const pick = readChoices(r.pick, 3, 24, 80);
  if (pick.length) m.pick = pick;
  const pic = textOr(r.pic, 1000);
  if (pic) m.pic = pic;
  const ask = readAsk(r.ask);
  if (ask) m.ask = ask;
  if ((ASK_DONE as readonly unknown[]).includes(r.askDone)) m.askDone = r.askDone as (typeof ASK_DONE)[number];
  const files = readFiles(r.files);
  if (files.length) m.files = files;
  if (r.stopped === true && role === "assistant") m.stopped = true;
  return m;
}

// A note that holds nothing but one PDF is left over from an older layout.
const obsoletePdfNote = (m: Message): boolean =>
  m.role === "note" && !m.tool && !m.kind && !m.pic && m.files?.length === 1 && m.files[0]!.kind === "pdf";

export const emptyLedger = (): Ledger => ({ msgs: 0, gen: 0, stt: 0, talk: 0, free: 0, gaps: 0, unknown: false });

/** The ledger with one spend added to a bucket. */
export function addSpend(ledger: Ledger, bucket: Bucket, spend: Spend): Ledger {
  if (spend.free) return { ...ledger, free: ledger.free + 1 };
  const tokens = spend.tokens;
  if (tokens !== null && Number.isFinite(tokens) && !(tokens === 0 && spend.kopecks > 0))
    return { ...ledger, [bucket]: ledger[bucket] + tokens };
  if (spend.kopecks > 0) return { ...ledger, gaps: ledger.gaps + 1 };
  return ledger;
}

function rebuiltLedger(msgs: readonly Message[]): Ledger {
  let ledger = emptyLedger();
  let spends = 0;
  for (const m of msgs) {
    if (m.kind !== "spend" || !m.spend) continue;
    spends += 1;
    ledger = addSpend(ledger, "msgs", m.spend);
  }
  if (spends === 0 && msgs.some((m) => m.role === "assistant")) ledger.unknown = true;
  return ledger;
}

function readLedger(v: unknown, msgs: readonly Message[]): Ledger {
  if (!isRec(v)) return rebuiltLedger(msgs);
  const count = (x: unknown) => Math.round(amount(x));
  return {
    msgs: amount(v.msgs),
    gen: amount(v.gen),
    stt: amount(v.stt),
    talk: amount(v.talk),
    free: count(v.free),
    gaps: count(v.gaps),
    unknown: v.unknown === true,
  };
}

export const ledgerTotal = (l: Ledger): number => Math.round((l.msgs + l.gen + l.stt + l.talk) * 1e6) / 1e6;

function readDigest(v: unknown): Chat["digest"] {
  const r = recOf(v);
  const text = cutText(typeof r.text === "string" ? r.text.trim() : "", 700);
  if (text === "") return undefined;
  return { text, n: typeof r.n === "number" && r.n > 0 ? Math.floor(r.n) : 0, at: stamp(r.at) };
}

function readFold(v: unknown): Chat["fold"] {
  const r = recOf(v);
  const text = cutText(r.text, 40_000);
  if (text === "" || typeof r.upto !== "number" || !Number.isInteger(r.upto) || r.upto <= 0) return undefined;
  return { upto: r.upto, text, at: stamp(r.at) };
}

function readCtxUsed(v: unknown): Chat["ctxUsed"] {
  const r = recOf(v);
  if (typeof r.tokens !== "number" || !Number.isFinite(r.tokens) || Math.round(r.tokens) <= 0) return undefined;
  return { tokens: Math.round(r.tokens), n: typeof r.n === "number" && r.n > 0 ? Math.floor(r.n) : 0, at: stamp(r.at) };
}

export function readMessages(v: unknown): Message[] {
  const taken = new Set<string>();
  const msgs = lastOf(listOf(v), LIMITS.msgs).map((m) => readMessage(m, taken));
  return msgs.filter((m) => !obsoletePdfNote(m));
}

/** One chat in its shape; `taken` holds the chat ids of the section read so far. */
export function readChat(v: unknown, taken: Set<string> = new Set()): Chat {
  const r = recOf(v);
  const at = stamp(r.at);
  const msgs = readMessages(r.msgs);
  const chat: Chat = {
    id: idOf(r.id, taken),
    title: cutText(r.title, 120),
    at,
    editedAt: stamp(r.editedAt) || at,
    folderId: textOr(r.folderId, 40) ?? null,
    cost: readLedger(r.cost, msgs),
    msgs,
  };
  const model = textOr(r.model, 40);
  if (model) chat.model = aliasModel(model);
  const digest = readDigest(r.digest);
  if (digest) chat.digest = digest;
  const fold = readFold(r.fold);
  if (fold) chat.fold = fold;
  const ctxUsed = readCtxUsed(r.ctxUsed);
  if (ctxUsed) chat.ctxUsed = ctxUsed;
  if (r.blender === false) chat.blender = false;
  return chat;
}

export function readFolder(v: unknown, taken: Set<string> = new Set()): Folder {
  const r = recOf(v);
  return { id: idOf(r.id, taken), name: cutText(r.name, 80) || t("chat.folder"), open: r.open !== false };
}

function readFacts(v: unknown): Fact[] {
  const taken = new Set<string>();
  const facts: Fact[] = [];
  for (const item of listOf(v)) {
    const r = recOf(item);
    const text = cutText(typeof r.text === "string" ? r.text.trim() : "", 400);
    if (text === "") continue;
    facts.push({ id: idOf(r.id, taken), text, at: stamp(r.at), from: cutText(r.from, 40) });
  }
  return lastOf(facts, LIMITS.memory);
}

function readPort(v: unknown): number {
  return typeof v === "number" && Number.isInteger(v) && v >= 1 && v <= 65535 ? v : DEFAULT_BRIDGE_PORT;
}

/** The section as stored, in its shape: accepts anything. */
export function readAssistant(value: unknown): AssistantSection {
  const r = recOf(value);
  const chatIds = new Set<string>();
  const folderIds = new Set<string>();
  const mcp = recOf(r.mcp);
  const bridge = recOf(r.bridge);
  const model = textOr(r.model, 40);
  return {
    chats: lastOf(listOf(r.chats), LIMITS.chats).map((c) => readChat(c, chatIds)),
    folders: lastOf(listOf(r.folders), LIMITS.folders).map((f) => readFolder(f, folderIds)),
    memory: readFacts(r.memory),
    model: model ? aliasModel(model) : null,
    mcp: { url: cutText(mcp.url, 200) || DEFAULT_MCP_URL, on: mcp.on === true },
    bridge: { port: readPort(bridge.port), on: bridge.on === true },
    openId: textOr(r.openId, 40) ?? null,
  };
}
