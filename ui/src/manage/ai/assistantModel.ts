// The assistant of a task or note without its panel: the ready requests,
// the kept conversation, the context built from the object's pages and the
// visible graph inputs, and the pictures and PDFs sent on request.
import type { QuickMessage } from "../../assistant";
import { statusInfo } from "../../core/model/statuses";
import { isRec, type KestrixDocument, type PageRecord, type Rec } from "../../core/model/types";
import { nowIso } from "../../core/model/uid";
import { ownerPages, pageText, pageTitle } from "../../core/pages";
import { t } from "../../core/texts";
import { parseEntries } from "../../files";

export const CHAT_KEPT = 200;
export const CHAT_SENT = 16;
export const PAGE_CHARS = 3500;
export const PICTURES_MAX = 6;
export const ASSISTANT_MAX_TOKENS = 2000;

export const READY_ACTS = [
  { id: "draft", label: "ai.act.draft", prompt: "ai.act.draft.prompt" },
  { id: "ideas", label: "ai.act.ideas", prompt: "ai.act.ideas.prompt" },
  { id: "shots", label: "ai.act.shots", prompt: "ai.act.shots.prompt" },
  { id: "steps", label: "ai.act.steps", prompt: "ai.act.steps.prompt" },
  { id: "critique", label: "ai.act.weak", prompt: "ai.act.weak.prompt" },
  { id: "summary", label: "ai.act.digest", prompt: "ai.act.digest.prompt" },
] as const;
export type ReadyAct = (typeof READY_ACTS)[number];

export interface ChatEntry {
  role: "user" | "assistant";
  content: string;
  at: string;
}
export interface AssistantInput {
  kind: "task" | "note";
  id: string;
  title: string;
  status: string;
  tabs: unknown[];
}

export function chatOf(value: unknown): ChatEntry[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter(isRec)
    .filter((e) => (e.role === "user" || e.role === "assistant") && typeof e.content === "string")
    .map((e) => ({ role: e.role as ChatEntry["role"], content: String(e.content), at: typeof e.at === "string" ? e.at : "" }));
}

/** The question of a ready request (with the draft as an addition) or of the draft alone; empty when there is none. */
export function questionText(act: ReadyAct | null, draft: string): string {
  const extra = draft.trim();
  if (!act) return extra;
  return extra ? `${t(act.prompt)}\n\n${t("ai.extra", { v0: extra })}` : t(act.prompt);
}

export const withEntry = (chat: readonly ChatEntry[], role: ChatEntry["role"], content: string): ChatEntry[] =>
  [...chat, { role, content, at: nowIso() }].slice(-CHAT_KEPT);

export const chatMessages = (chat: readonly ChatEntry[]): QuickMessage[] => chat.slice(-CHAT_SENT).map((e) => ({ role: e.role, text: e.content }));

const tabsOf = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);
const cut = (page: PageRecord): string => pageText(page).slice(0, PAGE_CHARS);

/** The names in the files tabs: media names and link names. */
function fileNames(doc: KestrixDocument, tabs: readonly Rec[]): string[] {
  const names: string[] = [];
  for (const tab of tabs.filter((x) => x.type === "files")) {
    for (const e of parseEntries(tab.content)) {
      if (e.kind === "link") names.push(e.name);
      else {
        const row = doc.media.find((r) => r.id === e.mediaId);
        if (row && typeof row.name === "string") names.push(row.name);
      }
    }
  }
  return names;
}

function inputBlock(doc: KestrixDocument, input: AssistantInput): string {
  const head = `### ${input.title}${input.kind === "task" ? t("ai.stage_status", { v0: statusInfo(input.status).label }) : t("ai.is_note")}`;
  const pages = ownerPages(doc.pages, input.kind, input.id)
    .map((p) => `[${pageTitle(p)}]\n${cut(p) || t("ai.no_text")}`)
    .join("\n\n");
  const tabs = tabsOf(input.tabs);
  const canvases = tabs.filter((x) => x.type === "canvas").length;
  const files = fileNames(doc, tabs);
  let out = `${head}\n${pages}`;
  if (canvases > 0) out += `\n${t("ai.canvases_n", { v0: canvases })}`;
  if (files.length > 0) out += `\n${t("ai.files_n", { v0: files.join(", ") })}`;
  return out;
}

export interface AssistantContext {
  doc: KestrixDocument;
  title: string;
  objectId: string;
  projectName: string;
  inputs: readonly AssistantInput[];
  visible: ReadonlySet<string>;
  currentPageId: string | null;
}

export function assistantSystem(c: AssistantContext): string {
  const kind = c.doc.tasks.some((x) => x.id === c.objectId) ? "task" : "note";
  const shown = c.inputs.filter((i) => c.visible.has(i.id));
  const inputs = shown.map((i) => inputBlock(c.doc, i)).join("\n\n");
  const pages = ownerPages(c.doc.pages, kind, c.objectId)
    .filter((p) => pageText(p) !== "")
    .map((p) => `[${pageTitle(p)}${p.id === c.currentPageId ? t("ai.open_now") : ""}]\n${cut(p)}`)
    .join("\n\n");
  return t("ai.prompt.task", {
    v0: c.title,
    v1: c.projectName ? `\n${t("ai.project_is", { v0: c.projectName })}` : "",
    v2: shown.length > 0 ? t("ai.inputs_are", { v0: inputs }) : t("ai.no_inputs"),
    v3: pages !== "" ? t("ai.pages_are", { v0: pages }) : t("ai.no_pages"),
  });
}

export interface MediaFile {
  name: string;
  kind: "image" | "pdf";
  path: string;
}
export interface MediaLookups {
  isManaged(ref: string): boolean;
  managedPath(ref: string): Promise<string>;
  rowPath(row: Rec): Promise<string>;
}

const isPdf = (row: Rec): boolean => String(row.name ?? "").toLowerCase().endsWith("pdf") || row.type === "application/pdf";
const isPicture = (row: Rec): boolean => String(row.type ?? "").startsWith("image/");

function canvasPictures(tab: Rec): Rec[] {
  try {
    const parsed: unknown = JSON.parse(String(tab.content ?? ""));
    const items = isRec(parsed) && Array.isArray(parsed.items) ? parsed.items.filter(isRec) : [];
    return items.filter((x) => x.type === "img" && typeof x.src === "string");
  } catch {
    return [];
  }
}

/** Pictures from canvases and pictures and PDFs from files tabs of the object, then of each visible input; at most six pictures. */
export async function gatherMedia(doc: KestrixDocument, tabLists: readonly unknown[][], look: MediaLookups): Promise<MediaFile[]> {
  const out: MediaFile[] = [];
  let pictures = 0;
  const take = async (kind: MediaFile["kind"], name: string, path: () => Promise<string>) => {
    if (kind === "image" && pictures >= PICTURES_MAX) return;
    try {
      out.push({ name, kind, path: await path() });
      if (kind === "image") pictures += 1;
    } catch {
      // A file that cannot be found is left out; the question still goes.
    }
  };
  for (const tabs of tabLists) {
    for (const tab of tabsOf(tabs)) {
      if (tab.type === "canvas") {
        for (const item of canvasPictures(tab)) {
          const src = String(item.src);
          if (look.isManaged(src)) await take("image", String(item.name ?? "") || "image.png", () => look.managedPath(src));
        }
      } else if (tab.type === "files") {
        for (const e of parseEntries(tab.content)) {
          const row = e.kind === "ref" ? doc.media.find((r) => r.id === e.mediaId) : undefined;
          if (!row || (!isPdf(row) && !isPicture(row))) continue;
          await take(isPdf(row) ? "pdf" : "image", String(row.name ?? ""), () => look.rowPath(row));
        }
      }
    }
  }
  return out;
}
