// Prints the figures of the stand's report files in an output folder, one line a scenario.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";

const out = process.argv[2];
const fmt = (s) => (s ? `${s.avgMs} ms avg, ${s.p95Ms} ms p95, ${s.worstMs} ms worst, ${s.fps} fps` : "—");

function scene(s) {
  if (s.error) return `${s.label}: ошибка ${s.error.split("\n")[0]}`;
  if (s.kind === "edit") return `${s.label}: клипов ${s.clipsOnScreen}, открыт ${s.opened}, прокрутка ${fmt(s.scrub)}, пропущено ${s.droppedFrames ?? "—"}`;
  if (s.kind === "outliner") return s.opened ? `${s.label}: строк ${s.rowsIdle}/${s.rowsPeak}, прокрутка ${fmt(s.scroll)}` : `${s.label}: ${s.note}`;
  if (s.kind === "seek") return s.opened ? `${s.label}: ${s.seeks}/${s.ofTries}, медиана ${s.medianMs} ms, p95 ${s.p95Ms} ms, худший ${s.worstMs} ms` : `${s.label}: ${s.note}`;
  return `${s.label}: открыт за ${s.openMs} ms, на экране ${s.check?.itemsOnScreen}, сдвиг ${fmt(s.pan)}; масштаб ${fmt(s.zoom)}`;
}

// A part's record: its label or kind and its numeric figures, or why it did not run.
function figures(r) {
  if (r === null || typeof r !== "object") return String(r);
  if (r.skipped) return `пропущено: ${r.skipped}`;
  if (r.error) return `ошибка: ${String(r.error).split("\n")[0]}`;
  const nums = Object.entries(r).filter(([, v]) => typeof v === "number").slice(0, 8).map(([k, v]) => `${k} ${v}`);
  const idle = r.idle && typeof r.idle === "object" ? [`idle ${r.idle.medianMs} ms median, ${r.idle.hz} Hz`] : [];
  const nested = ["pan", "zoom", "scrub"].filter((k) => r[k] && typeof r[k] === "object").map((k) => `${k} ${fmt(r[k])}`);
  const head = r.label ?? r.kind ?? "";
  return `${head}${head ? ": " : ""}${[...nums, ...idle, ...nested].join(", ") || (r.note ?? JSON.stringify(r).slice(0, 120))}`;
}

function shot(s) {
  if (s.error) return `t ${s.t}: ${s.error}`;
  return `t ${s.t}: видео ${s.videos?.n ?? 0} (${s.videos?.ok ? "готовы" : "не готовы"}), маршрут ${s.route?.active ?? "—"}, снимок ${s.window?.shotW}×${s.window?.shotH}`;
}

for (const file of readdirSync(out).filter((f) => f.endsWith("-report.json")).sort()) {
  const report = JSON.parse(readFileSync(path.join(out, file), "utf8"));
  console.log(`${file}:`);
  if (report.diag) console.log(`  WebGL2 ${report.diag.webgl2?.available ? report.diag.webgl2.renderer : "нет"}; WebGPU ${report.diag.webgpu?.available ? "есть" : report.diag.webgpu?.why}`);
  for (const w of report.bridge?.write ?? []) console.log(`  мост: ${w.mb} MiB за ${w.ms} ms`);
  for (const s of report.scenes ?? []) console.log(`  ${scene(s)}`);
  if (report.board) console.log(`  доска ${report.board.w}×${report.board.h}, окно ${report.window.innerW}×${report.window.innerH}, на экране ${report.itemsOnScreen}`);
  for (const [name, r] of Object.entries(report.parts ?? {})) {
    if (Array.isArray(r)) for (const x of r) console.log(`  ${name} ${figures(x)}`);
    else console.log(`  ${name} ${figures(r)}`);
  }
  for (const m of report.montage ?? []) {
    for (const s of m.shots ?? []) console.log(`  ${m.id} ${shot(s)}`);
    if (m.export) console.log(`  ${m.id} экспорт: ${m.export.error ? `ошибка ${String(m.export.error).split("\n")[0]}` : `${m.export.ms} ms, ${m.export.path}`}`);
  }
  for (const c of report.canvas ?? []) console.log(`  ${c.id}: ${c.error ?? `k ${c.view?.k}, влезает ${c.fits}, картинки ${c.imgsLoaded}, маршрут ${c.route?.active ?? "—"}`}`);
  if (report.engine) for (const k of ["up", "afterLoss", "afterShader"]) if (report.engine[k]) console.log(`  движок ${k}: ${report.engine[k].state} ${report.engine[k].backend || "—"}${report.engine[k].ms !== undefined ? `, ${report.engine[k].ms} ms` : ""}`);
  for (const k of ["flags", "flagsAfter"]) if (report[k]) console.log(`  ${k}: включены ${Object.keys(report[k]).filter((f) => report[k][f]).join(", ") || "нет"}`);
  for (const e of report.errors ?? []) console.log(`  ошибка ${e.name ?? e.label}: ${String(e.error).split("\n")[0]}`);
}
if (!existsSync(path.join(out, "bench-done.txt"))) console.log("bench-done.txt не записан");
