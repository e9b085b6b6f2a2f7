// What the engine's events leave behind for people: action-log entries,
// the four warnings, the context fields and the diagnostic line.
import { logAction, registerContext } from "../../core/actionlog";
import { t } from "../../core/texts";
import { notify } from "../../core/notices/notice";
import { registerDiagLine } from "../../core/diagLines";
import { probeGraphics } from "./graphicsProbe";
import { areaPath } from "../fx/engineSummary";
import { AREAS, areaDrawings } from "../viewer/engineBridge";
import { engineAreaBlock, engineHealth, engineMem, engineState, onEngineEvent, type EngineEvent, type EngineState } from "./bridge";

/** Words the engine's entries may carry in their details ("canvas", "none" and "other" are area and vendor values). */
export const ENGINE_WORDS = [
  "webgpu", "webgl2", "legacy", "montage", "lost", "oom", "shader", "pipeline", "internal", "validation",
  "repeat-loss", "repeat-oom", "repeat-validation", "budget", "calm", "create", "destroyed", "context-lost",
  "nvidia", "intel", "amd", "apple", "qualcomm", "arm", "microsoft", "google", "swiftshader",
  "canvas", "none", "other",
] as const;

const VENDORS: [string, RegExp][] = [
  ["nvidia", /nvidia|geforce|quadro|rtx/],
  ["amd", /radeon|amd|\bati\b/],
  ["intel", /intel|iris|uhd|arc\b/],
  ["apple", /apple|\bm[1-9]\b/],
  ["qualcomm", /adreno|qualcomm/],
  ["arm", /mali|\barm\b/],
  ["swiftshader", /swiftshader/],
  ["microsoft", /microsoft|basic render|warp/],
  ["google", /google|angle/],
];

/** The vendor word of an adapter or renderer name. */
export function vendorWord(name: string): string {
  const low = name.toLowerCase();
  if (low === "") return "none";
  return VENDORS.find(([, re]) => re.test(low))?.[0] ?? "other";
}

const areaName = (area: string) => (area === "canvas" ? t("area.canvas") : t("area.edit"));
const areaWord = (area: string) => (area === "montage" || area === "canvas" ? area : "none");
const PATH_CODE: Record<string, number> = { legacy: 0, webgl2: 1, webgpu: 2 };
const MIB = 1048576;
const mib = (bytes: number) => Math.round(bytes / MIB);

// The probe asks the web view for a drawing context, so it runs at most once
// per page load and only when the adapter's own name says nothing.
let probe: Promise<string> | null = null;
let probedWord = "";

function probedVendor(): Promise<string> {
  probe ??= probeGraphics()
    .then((p) => vendorWord(p.gpu.vendor ? p.gpu.vendor : p.gl.renderer))
    .catch(() => "none")
    .then((word) => (probedWord = word));
  return probe;
}

/** Forgets the probe, as a new page load would. */
export function resetVendorProbeForTests(): void {
  probe = null;
  probedWord = "";
}

function readyVendor(adapter: string): Promise<string> {
  const word = vendorWord(adapter);
  return word === "none" || word === "other" ? probedVendor() : Promise.resolve(word);
}

function onEvent(e: EngineEvent): void {
  const h = engineHealth();
  switch (e.type) {
    case "ready": {
      const r = engineState().report;
      const figures = { tex: r?.maxTexture2d ?? 0, buf_mb: mib(r?.maxBufferSize ?? 0), f32blend: r?.float32Blendable === true, f16: r?.shaderF16 === true };
      const counts = { fallbacks: h.fallbacks, losses: h.losses };
      // Written once the vendor is known, so it may follow later entries.
      void readyVendor(r?.name ?? "").then((vendor) => logAction("app", "render", "render.engine", { backend: e.backend, vendor, ...figures, ...counts }, true));
      return;
    }
    case "lost":
      logAction("app", "render", "render.lost", { backend: e.backend, area: areaWord(e.area), cause: e.cause }, false);
      return;
    case "restored":
      logAction("app", "render", "render.restore", { backend: e.backend, from: e.from, area: areaWord(e.area), ms: Math.round(e.ms) }, true);
      return;
    case "fallback":
      logAction("app", "render", "render.fallback", { from: e.from, to: e.to, area: areaWord(e.area), cause: e.cause }, false);
      if (e.to === "webgl2") notify(t("engine.notice.fallback_gl"));
      else if (e.to === "legacy" && !h.exhausted && h.blocked[e.area]) notify(t("engine.notice.fallback_area", { v0: areaName(e.area) }));
      return;
    case "exhausted":
      if (e.cause !== "create") notify(t("engine.notice.exhausted"));
      return;
    case "pressure":
      logAction("app", "render", "render.pressure", { level: e.level, was: e.was, cause: e.cause }, e.level === 0);
      if (e.level >= 2 && (e.was ?? 0) < 2) notify(t("engine.notice.pressure"));
      return;
    default:
  }
}

/** The engine's context fields for the diagnostic snapshot. */
export function engineContext(): Record<string, number> {
  const s = engineState();
  const h = engineHealth();
  return {
    engine_path: PATH_CODE[s.state === "ready" ? s.backend : "legacy"] ?? 0,
    engine_fallbacks: h.fallbacks,
    engine_recoveries: h.recoveries,
    engine_losses: h.losses,
    engine_pressure: h.pressure,
    engine_max_tex: s.report?.maxTexture2d ?? 0,
    engine_vram_mb: mib(engineMem()?.total ?? 0),
  };
}

const bit = (on: boolean | undefined) => (on === true ? 1 : 0);
/** An area's reason as the status line prints it: other characters become "_" per run, at most 40. */
export const statusReason = (reason: string): string => reason.replace(/[^A-Za-z0-9_:.-]+/g, "_").slice(0, 40);

function areasText(state: EngineState): string {
  const records = areaDrawings();
  return AREAS.map((area) => {
    const { path, reason } = areaPath(state, records[area], engineAreaBlock(area));
    return reason ? `${area}:${path}(${statusReason(reason)})` : `${area}:${path}`;
  }).join(",");
}

/** "engine: state=… path=… …", the engine's line in error and problem reports. */
export function engineStatusLine(): string {
  const s = engineState();
  const h = engineHealth();
  const r = s.report;
  const mem = engineMem();
  const errors = h.faults.map((f) => `${f.kind}@${f.area || "?"}/${f.backend || "?"}`).join(";");
  return [
    "engine:", `state=${s.state}`, `path=${s.state === "ready" ? s.backend : "legacy"}`, `adapter=${r?.name || probedWord || "-"}`,
    `maxTex=${r?.maxTexture2d ?? 0}`, `maxBuf=${mib(r?.maxBufferSize ?? 0)}MB`,
    `f32blend=${bit(r?.float32Blendable)}`, `f16=${bit(r?.shaderF16)}`, `ts=${bit(r?.timestampQuery)}`,
    `areas=${areasText(s)}`, `fallbacks=${h.fallbacks}`, `recoveries=${h.recoveries}`, `losses=${h.losses}`, `pressure=${h.pressure}`,
    ...(mem ? [`vram=${mib(mem.total)}MB`] : []), `errors=[${errors}]`,
  ].join(" ");
}

let wired: (() => void) | null = null;

/** Wires the notices once the engine is loaded; the answer unwires them, and wiring again answers the same. */
export function wireEngineNotice(): () => void {
  if (wired) return wired;
  const offs = [registerContext("engine", engineContext), registerDiagLine("engine", engineStatusLine), onEngineEvent(onEvent)];
  wired = () => {
    for (const off of offs) off();
    wired = null;
  };
  return wired;
}
