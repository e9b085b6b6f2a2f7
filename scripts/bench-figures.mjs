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

for (const file of readdirSync(out).filter((f) => f.endsWith("-report.json")).sort()) {
  const report = JSON.parse(readFileSync(path.join(out, file), "utf8"));
  console.log(`${file}:`);
  if (report.diag) console.log(`  WebGL2 ${report.diag.webgl2?.available ? report.diag.webgl2.renderer : "нет"}; WebGPU ${report.diag.webgpu?.available ? "есть" : report.diag.webgpu?.why}`);
  for (const w of report.bridge?.write ?? []) console.log(`  мост: ${w.mb} MiB за ${w.ms} ms`);
  for (const s of report.scenes ?? []) console.log(`  ${scene(s)}`);
  if (report.board) console.log(`  доска ${report.board.w}×${report.board.h}, окно ${report.window.innerW}×${report.window.innerH}, на экране ${report.itemsOnScreen}`);
  for (const e of report.errors ?? []) console.log(`  ошибка ${e.name ?? e.label}: ${String(e.error).split("\n")[0]}`);
}
if (!existsSync(path.join(out, "bench-done.txt"))) console.log("bench-done.txt не записан");
