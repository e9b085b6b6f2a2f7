// The benchmark stand as `make bench-stand` runs it: the real program without
// the test driver, QN_BENCH=1 and a plan, the files left in the output folder.
// Each case is a start of its own, since the stand's environment is read at
// start; each has a display, a bus and a folder of its own, so they run side
// by side, most of a stand's time being its waits.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const work = mkdtempSync(path.join(os.tmpdir(), "qn-stand-e2e-"));
after(() => rmSync(work, { recursive: true, force: true }));

function standOnce(plan, out, extra) {
  return new Promise((resolve, reject) => {
    execFile(path.join(root, "scripts/bench-stand"), [...extra, process.env.QN_PROGRAM, plan, out], { env: { ...process.env, BENCH_LIMIT: "150" }, timeout: 200_000 }, (error, stdout, stderr) =>
      error ? reject(Object.assign(new Error(`${error.message}\n${stdout}\n${stderr}`), { stderr })) : resolve({ out, stdout }),
    );
  });
}

// Stands started side by side can pick the same free display number, and then
// the second one's Xvfb does not start: that stand is started again.
async function stand(plan, name, extra = []) {
  const out = path.join(work, name);
  for (let attempt = 1; ; attempt++) {
    try {
      return await standOnce(plan, out, extra);
    } catch (error) {
      if (attempt === 3 || !/Xvfb failed to start/.test(error.stderr ?? "")) throw error;
    }
  }
}

const read = (out, file) => readFileSync(path.join(out, file), "utf8");
const stages = (out) => read(out, "bench-stage.txt").trimEnd().split("\n").map((line) => line.slice(line.indexOf(" ") + 1));

describe("benchmark stand", { concurrency: true }, () => {
  it("an empty plan only installs the harness and names no plan", async () => {
    const { out } = await stand("", "empty");
    assert.deepEqual(stages(out), ["install", "plan —"]);
    assert.equal(existsSync(path.join(out, "bench-done.txt")), false);
  });

  it("diag writes the environment description and the done file", async () => {
    const { out, stdout } = await stand("diag", "diag");
    const report = JSON.parse(read(out, "bench-report.json"));
    assert.deepEqual(Object.keys(report), ["diag"]);
    assert.equal(report.diag.webgl2.available, true);
    assert.deepEqual(report.diag.webgpu, { available: false, why: "navigator.gpu нет" });
    assert.equal(report.diag.webcodecs.prores, "WebCodecs его не перечисляет");
    assert.match(read(out, "bench-done.txt"), /^\d{4}-\d\d-\d\dT/);
    assert.match(stdout, /bench-report\.json:/);
  });

  it("a storage root without the stand marker refuses the plan and keeps the document", async () => {
    const store = path.join(work, "user-root");
    mkdirSync(path.join(store, "backups"), { recursive: true });
    const unit = { id: "u1", name: "Стенд клиента", areas: { canvas: true }, tabs: [] };
    writeFileSync(path.join(store, "kestrix.json"), JSON.stringify({ schemaVersion: 19, tasks: [], notes: [], units: [unit] }));
    const { out } = await stand("all", "refused", ["--root", store]);
    assert.deepEqual(stages(out), ["install", "plan all", "стенд: корень хранилища не стендовый — план не запущен"]);
    assert.equal(existsSync(path.join(out, "bench-done.txt")), false);
    assert.equal(existsSync(path.join(out, "bench-report.json")), false);
    const doc = JSON.parse(readFileSync(path.join(store, "kestrix.json"), "utf8"));
    assert.deepEqual(doc.units?.map((u) => u.name), ["Стенд клиента"]);
  });

  it("videomem without media records the floor and skips the media parts", async () => {
    const { out, stdout } = await stand("videomem", "videomem");
    const report = JSON.parse(read(out, "videomem-report.json"));
    assert.equal("plan" in report, false);
    assert.deepEqual(Object.keys(report.parts), ["videomem:floor", "videomem"]);
    assert.equal(report.parts["videomem:floor"].kind, "floor");
    assert.deepEqual(report.parts.videomem, { skipped: "QN_BENCH_MEDIA не назван или в папке нет видео" });
    assert.deepEqual(report.errors, []);
    assert.match(read(out, "bench-done.txt"), /^\d{4}-\d\d-\d\dT/);
    assert.match(stdout, /videomem пропущено: QN_BENCH_MEDIA/);
  });

  it("gpu01 without media records the floor and the skipped media part under its family word", async () => {
    const { out } = await stand("gpu01", "gpu01");
    const report = JSON.parse(read(out, "gpu01-report.json"));
    assert.equal(report.plan, "gpu01");
    assert.deepEqual(Object.keys(report.parts), ["gpu01:floor", "gpu01:media"]);
    assert.equal(report.parts["gpu01:floor"].kind, "floor");
    assert.deepEqual(report.parts["gpu01:media"], { skipped: "no QN_BENCH_MEDIA video" });
    assert.deepEqual(report.errors, []);
    assert.equal(report.poolCap, 16);
    assert.ok(existsSync(path.join(out, "bench-done.txt")));
  });

  it("window reports the board and the support text without maximising the window", async () => {
    const { out } = await stand("window", "window");
    const report = JSON.parse(read(out, "window-report.json"));
    assert.deepEqual(report.window, { innerW: report.windowAtStart.innerW, innerH: report.windowAtStart.innerH });
    assert.ok(report.itemsOnScreen > 0, JSON.stringify(report));
    assert.ok(report.board.w > 0 && report.board.h > 0);
    const support = read(out, "support-report.txt");
    assert.ok(support.startsWith(report.report.split("\n")[0]));
    assert.match(support, /отчёт о сети/);
    assert.match(support, /WebGL2/);
    assert.ok(existsSync(path.join(out, "bench-done.txt")));
  });
});
