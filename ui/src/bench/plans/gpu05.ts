// The smoke test of the golden "sausage": each of its pieces shown still,
// then played through, and the effect grid on the board.
import { errorText, isoNow, sleep } from "../io";
import { partRunner, type PartReport } from "../parts";
import { quietStore } from "../quiet";
import { wordList } from "../select";
import { measurePan, measureZoom } from "../measure/board";
import { transportButton, transportPlaying } from "../measure/counters";
import { benchDiag } from "../measure/diag";
import { gpuStat, powerStat } from "../measure/probes";
import { frames } from "../measure/stats";
import { goldenCanvasScenes, goldenMontageScenes, type GoldenMedia, type MontageScene } from "../scenes/golden";
import { randomSuffix } from "../scenes/timelines";
import { applyScene, benchCleanup } from "../scenes/open";
import { assetUrl } from "../../core/media/assetUrl";
import { runFloor } from "./base";
import { glyph, openCopyAt, registerGolden, waitVideos } from "./golden";

export const GPU05_FILE = "gpu05-report.json";

type Rec = Record<string, unknown>;

export const sausageOf = (media: GoldenMedia): MontageScene => goldenMontageScenes(media).find((s) => s.id === "m09-sausage")!;

/** Plays the open scene from the transport for `ms`, then pauses again. */
// On a loaded software renderer the button can take longer than 300 ms to
// show the pause glyph, so whether it played by the end is kept too.
export async function playStretch(ms: number): Promise<{ played: boolean; playingAtEnd: boolean; play: Awaited<ReturnType<typeof frames>> }> {
  if (glyph() === "▶") transportButton()?.click();
  await sleep(300);
  const played = transportPlaying();
  const play = await frames(() => undefined, ms);
  const playingAtEnd = transportPlaying();
  if (playingAtEnd) transportButton()?.click();
  await sleep(400);
  return { played, playingAtEnd, play };
}

async function sausage(media: GoldenMedia, store: (partial: unknown) => Promise<void>): Promise<Rec> {
  const scene = sausageOf(media);
  const shots: Rec[] = [];
  const out: Rec = { shots };
  for (const t of scene.shots) {
    await openCopyAt(scene.doc, `m09-${randomSuffix(6)}`, "gpu05 sausage", t);
    await sleep(2500);
    shots.push({ t, videos: await waitVideos(8000), still: await frames(() => undefined, 1500) });
    await store(out);
  }
  await openCopyAt(scene.doc, `m09p-${randomSuffix(6)}`, "gpu05 sausage play", 0);
  await sleep(3000);
  Object.assign(out, await playStretch(7600));
  return out;
}

async function grid(picPath: unknown): Promise<Rec> {
  if (typeof picPath !== "string") throw new Error("нет картинки pic.png в QN_BENCH_MEDIA");
  const scene = goldenCanvasScenes(assetUrl(picPath)).find((s) => s.id === "c01-fx-grid")!;
  await applyScene(scene.doc, "Стенд gpu05 сетка эффектов");
  await sleep(2500);
  return { still: await frames(() => undefined, 2000), pan: await measurePan(), zoom: await measureZoom() };
}

export async function runGpu05All(plan: string): Promise<Record<string, unknown>> {
  const report: PartReport = { at: isoNow(), plan: "gpu05", diag: await benchDiag(), parts: {}, errors: [] };
  const parts = partRunner(GPU05_FILE, report, wordList(plan, "gpu05"));
  report.quieted = await quietStore();
  report.power = await powerStat();
  report.gpuIdle = await gpuStat();
  benchCleanup();
  await sleep(6000);
  await parts.save();
  await parts.run("gpu05:floor", () => runFloor());
  try {
    const golden = await registerGolden(report.errors);
    await parts.run("gpu05:sausage", (store) => sausage(golden.media, store));
    await parts.run("gpu05:grid", () => grid(golden.paths.picPath));
  } catch (error) {
    report.errors.push({ name: "gpu05:media", error: errorText(error) });
  } finally {
    benchCleanup();
    await sleep(800);
    await parts.save();
  }
  return report;
}
