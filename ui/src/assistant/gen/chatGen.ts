// Pictures of the chat: the models a card offers (the cloud picture
// variants, and the local engines that are installed) and the runner its
// press starts. A picture is kept in the media library before its paid job
// is acknowledged, so a crash in between resumes the job instead of losing
// a picture that was paid for.
import type { Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { messageOf } from "../../core/native/errors";
import { shellApi } from "../../core/native/shell";
import type { Choice, GenModelChoice } from "../chats";
import { current, publish } from "../context";
import { setGenRunner, type GenOutcome, type GenRunner } from "../genRunner";
import { resumeCards } from "../panel/genCard";
import { abortJobs, ackJob } from "../paid";
import { PICTURE_FAMILIES, QUALITIES, SHAPES, allowedShapes, allowedSizes, localSize } from "./catalogue";
import { keepPicture } from "./keep";
import { cloudProgressListen, localProgressBegin, localProgressEnd } from "./progress";
import { availableProviders, installedGenModels, providerById, runGeneration } from "./providers";

const choices = (list: readonly { id: string; label: string }[]): Choice[] => list.map((o) => ({ id: o.id, label: o.label }));

/** Every cloud picture variant, then the local engines among the installed models. */
export function pictureModels(installed: ReadonlySet<string>): GenModelChoice[] {
  const cloud = PICTURE_FAMILIES.flatMap((f) =>
    f.variants.map((v) => ({
      id: v.id,
      label: f.variants.length > 1 ? `${f.label} ${v.label}` : f.label,
      provider: `cloud-${f.id}`,
      family: f.id,
      variant: v.id,
      shapes: choices(allowedShapes(v)),
      sizes: allowedSizes(f, v).map((id) => ({ id, label: id })),
      qualities: f.quality ? choices(QUALITIES) : [],
    })),
  );
  const local = availableProviders("generate", installed)
    .filter((p) => p.kind === "local")
    .map((p) => ({ id: p.id, label: p.label, provider: p.id, family: "", variant: "", shapes: choices(SHAPES), sizes: [], qualities: [] }));
  return [...local, ...cloud];
}

let installed: ReadonlySet<string> = new Set();

export async function refreshGenModels(): Promise<void> {
  installed = (await installedGenModels()).installed;
}

const catalogue = { models: () => pictureModels(installed) };

/** The chat job of a card: the key its paid jobs, aborts and progress go by. */
export const cardJob = (msgId: string): string => `gen:${msgId}`;

/** The object the active tab shows, when the document knows it: its project keeps the chat's pictures. */
function workObject(): Rec | null {
  const id = current().workObject;
  const doc = appStore.getState().data;
  if (!id || !doc) return null;
  for (const list of [doc.tasks, doc.notes, doc.projects, doc.units] as readonly (readonly Rec[])[]) {
    const hit = list.find((r) => r.id === id);
    if (hit) return hit;
  }
  return null;
}

/** Keeps one picture, through the open board's saver when a board offers one, and lets the window show its file. */
async function keep(dataUrl: string, key: string, model: string): Promise<string> {
  const { path } = await keepPicture(dataUrl, key, model, workObject(), current().genSavePic ?? null);
  await shellApi.allowAssetPath(path).catch(() => undefined);
  return path;
}

export const chatGenRunner: GenRunner = async ({ prompt, choice, count, job, resume }): Promise<GenOutcome> => {
  const model = pictureModels(installed).find((m) => m.id === choice.model);
  const provider = providerById(model?.provider ?? choice.model);
  if (!model || !provider) return { ok: false, error: `неизвестная модель: ${choice.model}` };
  const local = provider.kind === "local";
  const shape = SHAPES.find((s) => s.id === choice.shape) ?? SHAPES[0]!;
  const box = local ? localSize({ w: shape.w, h: shape.h }) : null;
  if (local) localProgressBegin();
  try {
    const out = await runGeneration({
      providerId: provider.id,
      task: "generate",
      prompt,
      job: job ?? "",
      count,
      opts: local ? { width: box!.width, height: box!.height, count } : { variant: model.variant, shape: choice.shape, size: choice.size, quality: choice.quality, count },
      ...(resume?.length && !local ? { resume } : {}),
    });
    const pics: string[] = [];
    for (const [i, url] of out.urls.entries()) pics.push(await keep(url, out.keys[i] ?? out.keys[0] ?? "", model.label));
    // Only now that the pictures are kept may the native side forget the jobs.
    if (!local) await Promise.all(out.keys.map((k) => ackJob(k)));
    const tokens = out.tokens ?? null;
    const spend = local ? null : { free: (out.charged ?? 0) === 0, kopecks: out.charged ?? 0, tokens, tokensIn: 0, tokensOut: 0 };
    const failed = out.failed ? `${out.failed.n}/${out.failed.of}: ${out.failed.why}` : "";
    return { ok: true, pic: pics[0]!, pics, provider: model.label, spend, failed };
  } catch (e) {
    return { ok: false, error: messageOf(e) };
  } finally {
    if (local) localProgressEnd();
  }
};

export const cancelCardJob = (job: string, count: number): Promise<void> => abortJobs(job, count);

/** Offers the chat's pictures: the catalogue the picture tool reads and the runner of its cards. */
export function installChatGen(): () => void {
  void refreshGenModels();
  cloudProgressListen();
  const onModels = () => void refreshGenModels();
  window.addEventListener("qn-models-changed", onModels);
  const unpublish = publish({ gen: catalogue });
  setGenRunner(chatGenRunner);
  // Once the document is there, the cards a reload cut short take their paid pictures up again.
  let resumed = false;
  const resume = () => {
    if (resumed || !appStore.getState().data) return;
    resumed = true;
    void resumeCards(chatGenRunner);
  };
  const unwatch = appStore.subscribe(resume);
  resume();
  return () => {
    unwatch();
    window.removeEventListener("qn-models-changed", onModels);
    unpublish();
    setGenRunner(null);
  };
}

