// The provider catalogue as the canvas's generation graph reads it: the
// fields wiring depends on, the frame slots of a video node's mode, the
// menu's model entries and the model a new node gets when none was chosen.
// Which local models are installed is kept as a snapshot that follows the
// model manager, so the graph's rules stay synchronous.
import { catalogue, MODELS_CHANGED, type CatalogueModel } from "../engine/installs";
import { audioKind, pictureFamily, validShape, validSize, variantOf, videoFamily } from "./catalogue";
import { nodePrice, providerById, providersFor, type GenNode, type GenProvider } from "./providers";

export interface GraphModel {
  id: string;
  label: string;
  gives: string;
  takes: string;
  api: string;
  family: string;
  maxRefs: number;
}

export interface GraphMenuModel {
  id: string;
  label: string;
  note: string;
  group: "image" | "video" | "audio";
  cloud: boolean;
}

// The longer line of each model; video models take their family's note.
const NOTES: Record<string, string> = {
  "z-image-turbo": "Черновая, быстрая: восемь шагов вместо тридцати. Ею перебирают варианты, прежде чем звать тяжёлую.",
  "qwen-edit": "Редактор и ControlNet-Inpainting в одной установке: по отдельности заливку не делает ни один из двух.",
  "cloud-gpt-image": "Лучший выбор на сегодня: быстро, дёшево и очень качественно. Считается на серверах сервиса — ключи вводить не нужно.",
  "cloud-nano-banana": "Быстрая, но дорогая: за ту же картинку берёт больше соседей. Старшая (Pro) точнее держит детали и надписи.",
  "cloud-flux": "Фотореализм и точная работа с референсами; требует умения — если знаете, чего от неё хотите, она даст это точнее прочих. Max подробнее и дороже.",
  "cloud-seedream": "Сильна в фотографии и в тексте на картинке. Pro точнее держит детали; Lite дешевле и работает от 2K.",
  "cloud-krea": "Пластика, свет и кожа без «нейросетевого» вида. Работает в 1K; Turbo — самая быстрая и дешёвая из трёх.",
  "cloud-recraft": "Иллюстрация, иконки и вектор. V4.1 рисует по одному тексту; три режима «Styles» работают от эталона и держат его стиль.",
  "cloud-grok": "Быстрая и вольная: меньше отказов на живых сценах. Работает в 1K.",
  "cloud-speech": "Читает вслух текст с холста или из ноды документа. Цена считается от числа символов и видна до нажатия.",
  "cloud-transcribe": "Расшифровывает запись в текст. Цена зависит от длительности и становится известна после расшифровки.",
  "cloud-music": "Сочиняет музыку по текстовому описанию. Цена за запрос известна заранее; считается заметно дольше речи.",
};

const noteOf = (p: GenProvider): string => NOTES[p.id] ?? (p.api === "vid" ? (videoFamily(p.family)?.note ?? "") : "");

const takesOf = (p: GenProvider): string => (p.api === "aud" ? (audioKind(p.family)?.takes ?? "text") : "text");

export function graphModel(id: string): GraphModel | null {
  const p = providerById(id);
  if (!p) return null;
  return { id: p.id, label: p.label, gives: p.gives, takes: takesOf(p), api: p.api, family: p.family, maxRefs: p.maxRefs };
}

const ROLE_SLOTS: Record<string, number> = { first: 1, last: 1, both: 2 };

/** A video node in a frame mode takes one picture per frame it pins; other modes have no slots. */
export function videoFrameSlots(model: { api?: string | undefined }, opts: unknown): number | null {
  if (model.api !== "vid" || !opts || typeof opts !== "object") return null;
  const role = (opts as { frames?: unknown }).frames;
  return typeof role === "string" ? (ROLE_SLOTS[role] ?? null) : null;
}

const GROUPS = [
  ["generate", "image"],
  ["video", "video"],
  ["audio", "audio"],
] as const;

/** The models the add-node menu offers, per group, in catalogue order. */
export function graphMenuModels(): GraphMenuModel[] {
  return GROUPS.flatMap(([task, group]) =>
    providersFor(task).map((p): GraphMenuModel => ({ id: p.id, label: p.label, note: noteOf(p), group, cloud: p.kind === "server" })),
  );
}

let installed: readonly CatalogueModel[] = [];

const ready = (role: string) => installed.filter((m) => m.state === "ready" && m.role === role);

/** A picture model that can run now: cloud ones always, local ones once installed. */
export function firstUsableModel(): string {
  const have = new Set(ready("gen").map((m) => m.id));
  return providersFor("generate").find((p) => p.kind === "server" || have.has(p.modelId))?.id ?? "";
}

export const firstUpscaleModel = (): string => ready("upscale")[0]?.id ?? "";

/** The upscaling models installed now, for an upscale node's list. */
export const installedUpscalers = (): { id: string; label: string }[] => ready("upscale").map((m) => ({ id: m.id, label: m.label || m.id }));

/** Only for tests: the models the snapshot holds. */
export function setInstalledForTest(list: readonly CatalogueModel[]): void {
  installed = list;
}

let watching = false;
const installedListeners = new Set<() => void>();

/** Tells of every new snapshot of the installed models, so what shows "not installed" can look again. */
export function onInstalledModels(listener: () => void): () => void {
  installedListeners.add(listener);
  return () => installedListeners.delete(listener);
}

/** Keeps the installed snapshot in step with installs and removals. */
export function watchInstalledModels(): void {
  if (watching || typeof window === "undefined") return;
  watching = true;
  const read = () =>
    void catalogue().then((list) => {
      installed = list;
      for (const l of [...installedListeners]) l();
    });
  window.addEventListener(MODELS_CHANGED, read);
  read();
}

// ---- what the node inspector shows of a model

export interface GraphVariant {
  id: string;
  label: string;
  note: string;
  needsRefs: boolean;
}

const familyOf = (id: string) => {
  const p = providerById(id);
  return p && p.api === "agg" ? pictureFamily(p.family) : null;
};

/** The variants of a cloud picture family; empty when it has only one or none. */
export function graphVariants(providerId: string): GraphVariant[] {
  const f = familyOf(providerId);
  if (!f || f.variants.length < 2) return [];
  return f.variants.map((v) => ({ id: v.id, label: v.label, note: v.note ?? "", needsRefs: v.needsRefs === true }));
}

type Opts = Record<string, unknown> | null | undefined;
const textOpt = (opts: Opts, key: string): string | undefined => (typeof opts?.[key] === "string" ? (opts[key] as string) : undefined);

/** The options with another variant, their shape and size moved to what that variant allows. */
export function withVariant(providerId: string, opts: Opts, variantId: string): Record<string, unknown> {
  const f = familyOf(providerId);
  if (!f) return { ...(opts ?? {}), variant: variantId };
  const v = variantOf(f, variantId);
  return { ...(opts ?? {}), variant: v.id, shape: validShape(v, textOpt(opts, "shape")), size: validSize(f, v, textOpt(opts, "size")) };
}

/** The chosen variant works only from a reference picture. */
export function needsReference(providerId: string, opts: Opts): boolean {
  const f = familyOf(providerId);
  return !!f && variantOf(f, textOpt(opts, "variant")).needsRefs === true;
}

/** A local model that is not installed cannot run. */
export function modelInstalled(providerId: string): boolean {
  const p = providerById(providerId);
  if (!p || p.kind === "server") return true;
  return ready("gen").some((m) => m.id === p.modelId);
}

/** The price of one run in QNT, null when it is not known beforehand. */
export async function graphNodePrice(node: { provider?: string; opts?: unknown; text?: string }, refs: number): Promise<number | null> {
  const p = providerById(node.provider);
  if (!p || p.kind === "local") return null;
  const opts = (node.opts && typeof node.opts === "object" ? node.opts : {}) as NonNullable<GenNode["opts"]>;
  const price = await nodePrice({ id: "", provider: p.id, opts, text: node.text ?? "", refs });
  return price.known ? price.tokens : null;
}
