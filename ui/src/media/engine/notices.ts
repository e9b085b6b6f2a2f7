// What the engine's events leave behind for people: action-log entries,
// the four warnings, the context fields and the diagnostic line.
import { logAction, registerContext } from "../../core/actionlog";
import { t } from "../../core/texts";
import { notify } from "../../core/notices/notice";
import { registerDiagLine } from "../../core/diagLines";
import { probeGraphics } from "./graphicsProbe";
import { engineBudget, engineHealth, engineState, onEngineEvent, type EngineEvent } from "./bridge";

/** Words the engine's entries may carry in their details. */
export const ENGINE_WORDS = [
  "webgpu", "webgl2", "legacy", "montage", "canvas", "none", "lost", "oom", "shader", "pipeline", "internal", "validation",
  "repeat-loss", "repeat-oom", "repeat-validation", "budget", "calm", "create", "destroyed", "context-lost",
  "nvidia", "amd", "intel", "apple", "qualcomm", "arm", "swiftshader", "microsoft", "google", "other",
] as const;

const VENDORS: [string, RegExp][] = [
  ["nvidia", /nvidia|geforce|quadro|rtx/],
  ["amd", /radeon|amd|\bati\b/],
  ["intel", /intel|iris|uhd|\barc\b/],
  ["apple", /apple|\bm[1-9]\b/],
  ["qualcomm", /adreno|qualcomm/],
  ["arm", /mali|\barm\b/],
  ["swiftshader", /swiftshader/],
  ["microsoft", /microsoft|basic render|warp/],
  ["google", /google|angle/],
];

/** The vendor word of an adapter name; "none" or "other" take the graphics report's word. */
export function vendorWord(name: string, reportWord = ""): string {
  const low = name.toLowerCase();
  const word = low.trim() === "" ? "none" : (VENDORS.find(([, re]) => re.test(low))?.[0] ?? "other");
  if ((word === "none" || word === "other") && reportWord !== "") return vendorWord(reportWord);
  return word;
}

const areaName = (area: string) => (area === "canvas" ? t("area.canvas") : t("area.edit"));
const PATH_CODE: Record<string, number> = { legacy: 0, webgl2: 1, webgpu: 2 };

let graphicsVendor = "";

/** The graphics report's vendor, used when the adapter name says nothing. */
export function noteGraphicsVendor(word: string): void {
  graphicsVendor = word;
}

function onEvent(e: EngineEvent): void {
  const h = engineHealth();
  switch (e.type) {
    case "ready": {
      const r = engineState().report;
      logAction("app", "render", "render.engine", {
        backend: e.backend, vendor: vendorWord(r?.name ?? "", graphicsVendor), tex: r?.maxTexture2d ?? 0,
        buf_mb: Math.round((r?.maxBufferSize ?? 0) / 1048576), f32blend: r?.float32Blendable ?? false, f16: r?.shaderF16 ?? false,
        fallbacks: h.fallbacks, losses: h.losses,
      }, true);
      return;
    }
    case "lost":
      logAction("app", "render", "render.lost", { backend: e.backend, area: e.area, cause: e.cause }, false);
      return;
    case "restored":
      logAction("app", "render", "render.restore", { backend: e.backend, from: e.from, area: e.area, ms: e.ms }, true);
      return;
    case "fallback":
      logAction("app", "render", "render.fallback", { from: e.from, to: e.to, area: e.area, cause: e.cause }, false);
      if (e.to === "webgl2") notify(t("engine.notice.fallback_gl"));
      else if (e.to === "legacy" && !h.exhausted && h.blocked[e.area]) notify(t("engine.notice.fallback_area", { v0: areaName(e.area) }));
      return;
    case "exhausted":
      if (e.cause !== "create") notify(t("engine.notice.exhausted"));
      return;
    case "pressure":
      logAction("app", "render", "render.pressure", { level: e.level, was: e.was, cause: e.cause }, e.level === 0);
      if (e.level === 2 && e.was < 2) notify(t("engine.notice.pressure"));
      return;
    default:
  }
}

/** The engine's context fields for the diagnostic snapshot. */
export function engineContext(): Record<string, number> {
  const s = engineState();
  const h = engineHealth();
  return {
    engine_path: s.state === "ready" ? (PATH_CODE[s.backend] ?? 0) : 0,
    engine_fallbacks: h.fallbacks,
    engine_recoveries: h.recoveries,
    engine_losses: h.losses,
    engine_pressure: h.pressure,
    engine_max_tex: s.report?.maxTexture2d ?? 0,
    engine_vram_mb: Math.round(engineBudget() / 1048576),
  };
}

const MIB = 1048576;

/** "engine: state=… path=… …" for error and problem reports. */
export function engineDiagLine(): string {
  const s = engineState();
  const h = engineHealth();
  const r = s.report;
  const path = s.state === "ready" ? s.backend : "legacy";
  const areas = ["montage", "canvas"].map((a) => (h.blocked[a] ? `${a}:legacy(${h.blocked[a]})` : `${a}:${path}`)).join(",");
  const errors = h.faults.map((f) => `${f.kind}@${f.area}/${f.backend || "-"}`).join(";");
  return [
    "engine:", `state=${s.state}`, `path=${path}`, `adapter=${r?.name || "-"}`, `maxTex=${r?.maxTexture2d ?? 0}`,
    `maxBuf=${Math.round((r?.maxBufferSize ?? 0) / MIB)}MB`, `f32blend=${r?.float32Blendable ?? false}`, `f16=${r?.shaderF16 ?? false}`,
    `ts=${r?.timestampQuery ?? false}`, `areas=${areas}`, `fallbacks=${h.fallbacks}`, `recoveries=${h.recoveries}`, `losses=${h.losses}`,
    `pressure=${h.pressure}`, `vram=${Math.round(engineBudget() / MIB)}MB`, `errors=[${errors}]`,
  ].join(" ");
}

let wired: (() => void) | null = null;

/** Wires the notices once the bridge is loaded; the answer unwires them. */
export function wireEngineNotices(): () => void {
  if (wired) return wired;
  const offs = [onEngineEvent(onEvent), registerContext("engine", engineContext), registerDiagLine("engine", engineDiagLine)];
  // The graphics report names the vendor when the adapter's own name does not.
  probeGraphics()
    .then((p) => noteGraphicsVendor(p.gpu.vendor || p.gl.renderer || ""))
    .catch(() => undefined);
  wired = () => {
    for (const off of offs) off();
    wired = null;
  };
  return wired;
}
