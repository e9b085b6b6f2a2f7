// What the page may load and do under its isolation headers, and whether
// switching the render engine on and off, losing and recovering its device,
// leaves the viewer's and the board's markup as it was.
import { machineApi } from "../../core/native/shell";
import { appStore } from "../../core/store";
import { assetUrl } from "../../core/media/assetUrl";
import { engineState, ensureEngine, recoverEngine, simulateLoss } from "../../media/engine/bridge";
import { frameRendererState } from "../../media/viewer/frameRenderer";
import { errorText, isoNow, sleep } from "../io";
import { byName, mediaFiles } from "../media";
import { partRunner, type PartReport } from "../parts";
import { listenPageErrors, quietStore } from "../quiet";
import { familyWords } from "../select";
import { mergeFlags } from "../flags";
import { domFingerprint } from "../measure/fingerprint";
import { boardEl } from "../measure/counters";
import { applyScene, benchCleanup, openClipDoc } from "../scenes/open";
import { goldenCanvasScenes } from "../scenes/golden";
import { track, type TimelineDoc } from "../scenes/timelines";
import { allowAsset } from "./exports";
import { moduleCheck, runMirror, runProbe } from "./engineProbes";

export const GPU03_FILE = "gpu03-report.json";
export const ONLY_NAMED = ["gpu03:isoflag-on", "gpu03:isoflag-off"] as const;

type Rec = Record<string, unknown>;

/** The flags the plan leaves behind: isolation named on keeps the engine enabled for the next start. */
export const endFlags = (plan: string): Rec => (familyWords(plan, "gpu03", ONLY_NAMED)("gpu03:isoflag-on") ? { render: false } : { enabled: false, render: false });

function withTimeout<T>(body: (done: (v: T) => void) => void, ms: number, late: T): Promise<T> {
  return new Promise<T>((resolve) => {
    const timer = setTimeout(() => resolve(late), ms);
    body((v) => {
      clearTimeout(timer);
      resolve(v);
    });
  });
}

function imageLoad(src: string, cors: boolean): Promise<Rec> {
  return withTimeout<Rec>((done) => {
    const img = new Image();
    if (cors) img.crossOrigin = "anonymous";
    img.onload = () => {
      const out: Rec = { ok: img.naturalWidth > 0, w: img.naturalWidth, h: img.naturalHeight };
      try {
        const c = document.createElement("canvas");
        c.width = 4;
        c.height = 4;
        const ctx = c.getContext("2d")!;
        ctx.drawImage(img, 0, 0, 4, 4);
        ctx.getImageData(0, 0, 1, 1);
        out.readable = true;
      } catch (e) {
        out.readable = false;
        out.taint = e instanceof Error ? e.name : String(e);
      }
      done(out);
    };
    img.onerror = () => done({ ok: false, why: "error" });
    img.src = src;
  }, 8000, { ok: false, why: "timeout" });
}

function videoLoad(src: string, cors: boolean): Promise<Rec> {
  const v = document.createElement("video");
  v.muted = true;
  v.preload = "auto";
  if (cors) v.crossOrigin = "anonymous";
  return withTimeout<Rec>((done) => {
    v.onloadeddata = () => done({ ok: true, w: v.videoWidth, h: v.videoHeight, readyState: v.readyState });
    v.onerror = () => done({ ok: false, why: "error", code: v.error?.code ?? null });
    v.src = src;
  }, 10000, { ok: false, why: "timeout", readyState: v.readyState, err: v.error?.code ?? null }).finally(() => {
    v.removeAttribute("src");
    v.load();
  });
}

async function docHeaders(): Promise<Rec> {
  try {
    const res = await fetch(location.href, { cache: "no-store" });
    const csp = res.headers.get("content-security-policy") ?? "";
    return { coop: res.headers.get("cross-origin-opener-policy"), coep: res.headers.get("cross-origin-embedder-policy"), scriptSrc: csp.split(";").map((d) => d.trim()).find((d) => d.startsWith("script-src")) ?? null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

function frameText(srcdoc: string, sandbox: boolean): Promise<Rec> {
  const frame = document.createElement("iframe");
  frame.style.cssText = "position:fixed;left:-2000px;top:0;width:200px;height:100px";
  if (sandbox) frame.setAttribute("sandbox", "");
  return withTimeout<Rec>((done) => {
    frame.onload = () => {
      let text: string;
      try {
        text = frame.contentDocument?.body?.textContent ?? "";
      } catch (e) {
        text = `нет доступа: ${e instanceof Error ? e.name : String(e)}`;
      }
      if (!frame.contentDocument && sandbox) text = "нет доступа: SecurityError";
      done({ ok: true, text });
    };
    frame.srcdoc = srcdoc;
    document.body.appendChild(frame);
  }, 6000, { ok: false, why: "timeout" }).finally(() => frame.remove());
}

async function workerCheck(): Promise<Rec> {
  const code = "onmessage = (e) => { const b = e.data; if (b) { const a = new Int32Array(b); Atomics.add(a, 0, 41); } postMessage({ ok: true, sab: !!b }); };";
  const url = URL.createObjectURL(new Blob([code], { type: "text/javascript" }));
  const shared = typeof SharedArrayBuffer !== "undefined" && window.crossOriginIsolated ? new SharedArrayBuffer(4) : null;
  let worker: Worker | null = null;
  try {
    worker = new Worker(url);
    const w = worker;
    const answer = await withTimeout<Rec>((done) => {
      w.onmessage = (e) => done(e.data as Rec);
      w.onerror = (e) => done({ ok: false, why: e.message || "error" });
      w.postMessage(shared);
    }, 5000, { ok: false, why: "timeout" });
    return { ...answer, sabAfter: shared ? new Int32Array(shared)[0] : null };
  } catch (error) {
    return { ok: false, why: errorText(error) };
  } finally {
    worker?.terminate();
    URL.revokeObjectURL(url);
  }
}

async function fontsRecord(): Promise<Rec> {
  await document.fonts.ready;
  const faces = Array.from(document.fonts);
  const families = [...new Set(faces.map((f) => f.family.replace(/^["']|["']$/g, "")))].slice(0, 12);
  return { faces: faces.length, loaded: faces.filter((f) => f.status === "loaded").length, families, golos: document.fonts.check('12px "Golos Text"') };
}

async function runIso(): Promise<Rec> {
  const out: Rec = {
    isolation: { crossOriginIsolated: window.crossOriginIsolated, sharedArrayBuffer: typeof SharedArrayBuffer !== "undefined" },
    engineFile: await machineApi.enginePrefs({}).catch((e) => `ошибка: ${errorText(e)}`),
    docHeaders: await docHeaders(),
  };
  const files = await mediaFiles();
  const pic = byName(files, "pic.png");
  const clip = byName(files, "clipA.mp4");
  if (pic) {
    await allowAsset(pic.path);
    const src = assetUrl(pic.path);
    out.assetImgNoCors = await imageLoad(src, false);
    out.assetImgCors = await imageLoad(src, true);
    out.assetFetch = await fetch(src).then(async (r) => ({ ok: r.ok, status: r.status, bytes: (await r.arrayBuffer()).byteLength }), (e) => ({ ok: false, why: errorText(e) }));
  } else out.assetImg = "нет pic.png в QN_BENCH_MEDIA";
  if (clip) {
    await allowAsset(clip.path);
    out.assetVideo = await videoLoad(assetUrl(clip.path), true);
    out.assetVideoNoCors = await videoLoad(assetUrl(clip.path), false);
  } else {
    out.assetVideo = "нет clipA.mp4 в QN_BENCH_MEDIA";
    out.assetVideoNoCors = null;
  }
  out.dataImg = await imageLoad(`data:image/svg+xml,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="red"/></svg>')}`, false);
  out.externalImg = await imageLoad("https://i.ytimg.com/vi/aqz-KE-bpKQ/default.jpg", false);
  out.fonts = await fontsRecord();
  out.iframeSrcdoc = await frameText("<p>srcdoc ok</p>", false);
  out.iframeSandbox = await frameText("<p>sandbox ok</p>", true);
  out.worker = await workerCheck();
  out.wasm = await moduleCheck().catch((e) => ({ ok: false, reason: errorText(e) }));
  out.ipc = { ok: await machineApi.benchPlan().then(() => true, () => false) };
  return out;
}

/** Three generator layers, one to a track, for the switch steps. */
export function switchDoc(): TimelineDoc {
  const gens = [
    { type: "solid", color: "#2B5F8A" },
    { type: "shape", kind: "rect", w: 400, h: 300, fill: { color: "#E7AA58", opacity: 1 }, stroke: { color: "#151311", width: 4, opacity: 1 } },
    { type: "text", text: "gpu03", size: 96, color: "#ffffff", font: "Golos Text Variable", align: "center", weight: 600, lineHeight: 1.2 },
  ];
  const clips = gens.map((gen, i) => ({ id: `g${i}`, trackId: `v${i}`, at: 0, in: 0, out: 5, gen, x: (i - 1) * 200, y: 0, scale: 0.5 }));
  const tl = { id: "bgpu03", name: "gpu03 switch", fps: 25, w: 1280, h: 720, snap: true, tracks: gens.map((_, i) => track(`v${i}`, `Видео ${i + 1}`)), clips };
  return { v: 2, sources: [], bins: [], timelines: [tl], activeId: "bgpu03", openComps: ["bgpu03"] };
}

/** Every step's markup is the first step's, and the first step found its element. */
export function domSameAllSteps(steps: readonly { dom: { len: number; hash: number } | null }[]): boolean {
  const first = steps[0]?.dom;
  return !!first && steps.every((s) => s.dom !== null && s.dom.len === first.len && s.dom.hash === first.hash);
}

async function switchSteps(area: "montage" | "canvas", el: () => Element | null): Promise<Rec[]> {
  const steps: Rec[] = [];
  const settings = () => appStore.getState().data?.settings;
  const step = async (label: string) => {
    const doc = appStore.getState().data;
    if (doc) appStore.getState().persist(doc);
    await sleep(600);
    const { report: _r, ...engine } = engineState();
    const target = el();
    steps.push({ label, state: (frameRendererState() as unknown as Rec)[area], engine, dom: target ? domFingerprint(target) : null });
  };
  const flag = (on: boolean) => mergeFlags({ enabled: on, render: on }, 400);
  await flag(false);
  await step("флаг выкл");
  await flag(true);
  await step("флаг вкл (движок поднимается)");
  await ensureEngine(settings()).catch(() => undefined);
  await sleep(500);
  await step("флаг вкл, устройство готово");
  simulateLoss();
  await sleep(400);
  await step("потеря устройства");
  await recoverEngine(settings()).catch(() => undefined);
  await sleep(500);
  await step("устройство восстановлено");
  await flag(false);
  await step("флаг снова выкл");
  await flag(true);
  await step("флаг снова вкл");
  await flag(false);
  await step("итог: флаг выкл");
  return steps;
}

function worldLayerOf(board: Element): Element | null {
  return Array.from(board.querySelectorAll<HTMLElement>("*")).find((e) => e.style.transform.includes("scale(") && e.querySelector("[data-item]")) ?? null;
}

async function runSwitch(): Promise<Rec> {
  const stop = listenPageErrors(80);
  try {
    openClipDoc(switchDoc(), "gpu03 switch");
    await sleep(4000);
    const montage = await switchSteps("montage", () => document.querySelector("[data-edit-frame]"));
    const board = goldenCanvasScenes("")[1]!;
    await applyScene(board.doc, "Стенд gpu03 switch");
    await sleep(3500);
    const canvas = await switchSteps("canvas", () => {
      try {
        return worldLayerOf(boardEl());
      } catch {
        return null;
      }
    });
    return { montage: { steps: montage, domSameAllSteps: domSameAllSteps(montage as never) }, canvas: { steps: canvas, domSameAllSteps: domSameAllSteps(canvas as never) }, pageErrors: stop() };
  } catch (error) {
    stop();
    throw error;
  }
}

export async function runGpu03All(plan: string): Promise<Record<string, unknown>> {
  const report: PartReport = { at: isoNow(), plan, coepEnv: null, parts: {}, errors: [] };
  const parts = partRunner(GPU03_FILE, report, familyWords(plan, "gpu03", ONLY_NAMED));
  report.quieted = await quietStore();
  benchCleanup();
  await sleep(1500);
  try {
    await parts.run("gpu03:iso", runIso);
    await parts.run("gpu03:probe", runProbe);
    await parts.run("gpu03:mirror", runMirror);
    await parts.run("gpu03:switch", runSwitch);
    await parts.run("gpu03:isoflag-on", async () => {
      await mergeFlags({ enabled: true, isolation: true }, 400);
      await sleep(800);
      return { file: await machineApi.enginePrefs({}).catch((e) => `ошибка: ${errorText(e)}`) };
    });
    await parts.run("gpu03:isoflag-off", async () => {
      await mergeFlags({ enabled: false, isolation: false }, 400);
      await sleep(800);
      return { file: await machineApi.enginePrefs({}).catch((e) => `ошибка: ${errorText(e)}`) };
    });
  } finally {
    await mergeFlags(endFlags(plan) as Record<string, boolean>, 400).catch(() => undefined);
    benchCleanup();
    await parts.save();
  }
  return report;
}
