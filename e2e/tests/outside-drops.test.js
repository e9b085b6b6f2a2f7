// Files dragged from another X client (a file manager's text/uri-list drag,
// moved through the X server with xdotool) onto the editor: onto the project
// panel they become the work's rows, onto the timeline clips at the drop time
// and track; on a quiet machine, with CPU burners on the program's cores and
// with the page answering nothing while the drag goes on.
// Files that are not what their names claim are refused and leave nothing.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, truncateSync, writeFileSync, copyFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, screenshot } from "../lib/session.js";
import { boxOf, dragFilesOnto, dropFiles, focusProgram, has, project, startInEditor, storageWith, workDoc } from "../lib/soak.js";
import { answerFormat } from "../lib/editor.js";
import { until } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-outside-drops-"));
const shots = process.env.QN_E2E_SHOTS ?? null;
const work = path.join(scratch, "Ролик");
const desk = path.join(scratch, "Рабочий стол");
mkdirSync(work, { recursive: true });
mkdirSync(desk, { recursive: true });

const state = (s, body) => pageValue(s, `const d = window.__qnTest.store.getState().data; ${body}`);
const rowsNamed = (s, names) => state(s, `const names = ${JSON.stringify(names)}; return d.media.filter((r) => r.homeId === "u1" && names.includes(r.name)).map((r) => ({ name: r.name, type: r.type }));`);

/** The cores a process may run on, as taskset lists them. */
const coresOf = (pid) => /Cpus_allowed_list:\s*(\S+)/.exec(spawnSync("cat", [`/proc/${pid}/status`], { encoding: "utf8" }).stdout)?.[1] ?? null;

/**
 * A loaded machine: the program and its web process held to two of their
 * cores, with two busy loops pinned to each (the drag source runs there
 * too); stop() gives the cores back.
 */
function loadBeside(run) {
  const pids = [run.programPid, run.webPid].filter(Boolean);
  const before = pids.map((pid) => [pid, coresOf(pid)]);
  const first = (before[0]?.[1] ?? "2-3").split(/[,-]/).map(Number);
  const cores = [first[0], (first[0] ?? 0) + 1];
  const list = cores.join(",");
  for (const pid of pids) spawnSync("taskset", ["-a", "-p", "-c", list, String(pid)], { stdio: "ignore" });
  const burners = cores.flatMap((c) => [0, 1].map(() => spawn("taskset", ["-c", String(c), "yes"], { stdio: ["ignore", "ignore", "ignore"] })));
  return {
    cores: list,
    stop() {
      for (const b of burners) if (b.exitCode === null) b.kill("SIGKILL");
      for (const [pid, was] of before) if (was) spawnSync("taskset", ["-a", "-p", "-c", was, String(pid)], { stdio: "ignore" });
    },
  };
}

describe("drops from another program", { timeout: 900000 }, () => {
  let run;
  let s;
  let win;

  before(async () => {
    const store = storageWith(path.join(scratch, "store"), workDoc(work));
    run = await startInEditor(store, { logFile: path.join(scratch, "program.log"), coreDir: path.join(scratch, "cores") });
    s = run.session;
    win = await focusProgram(run);
    // What reached the page: its own drops and the host's drop events.
    await s.executeScript(`const seen = (window.__qnDrops = []);
      window.addEventListener("drop", (e) => seen.push({ at: Date.now(), drop: [...e.dataTransfer.types], files: e.dataTransfer.files.length }), true);
      for (const type of ["dragstart", "dragend"]) window.addEventListener(type, (e) => seen.push({ at: Date.now(), [type]: e.dataTransfer?.dropEffect ?? null, x: e.clientX, y: e.clientY }), true);
      for (const type of ["pointerdown", "pointerup", "pointercancel"]) window.addEventListener(type, (e) => seen.push({ at: Date.now(), [type]: e.button, x: e.clientX, y: e.clientY, on: e.target?.className ?? null }), true);
      const qn = window.__QN__; const on = qn.onEvent;
      qn.onEvent = (name, payload) => { if (String(name).includes("drop")) seen.push({ at: Date.now(), event: name, payload }); return on(name, payload); };
      return true;`);
  });
  after(async () => {
    await run?.stop();
    if (process.env.QN_KEEP_SCRATCH) console.log(`scratch kept: ${scratch}`);
    else rmSync(scratch, { recursive: true, force: true });
  });

  /** The client point of a time on a track's lane. */
  const laneAt = (t, trackId) =>
    s.executeScript(
      `const root = document.querySelector('[data-timeline]');
       const lanes = document.querySelector('[data-lanes]').getBoundingClientRect();
       const lane = document.querySelector('[data-lanes] [data-track-id="' + arguments[1] + '"]').getBoundingClientRect();
       return { x: Math.round(lanes.left + arguments[0] * Number(root.dataset.zoom) - Number(root.dataset.scrollX)), y: Math.round(lane.top + lane.height / 2) };`,
      t,
      trackId,
    );
  /** The time a client x stands for on the lanes. */
  const timeAt = (x) =>
    s.executeScript(
      `const root = document.querySelector('[data-timeline]'); const lanes = document.querySelector('[data-lanes]').getBoundingClientRect();
       return (arguments[0] - lanes.left + Number(root.dataset.scrollX)) / Number(root.dataset.zoom);`,
      x,
    );

  const only = process.env.QN_DROP_ROUNDS?.split(",");
  for (const [round, onto, loaded] of [
    ["p0", "panel", false],
    ["t0", "timeline", false],
    ["p1", "panel", true],
    ["t1", "timeline", true],
    ["p2", "panel", "stalled"],
  ].filter(([r]) => !only || only.includes(r))) {
    const how = loaded === "stalled" ? " while the page answers nothing" : loaded ? " with the program's cores busy" : "";
    test(`two clips dropped onto the ${onto === "panel" ? "project panel" : "timeline"}${how} are imported there`, async () => {
      const files = dropFiles(null, desk, round, 2);
      const names = files.map((f) => path.basename(f));
      let target;
      let track = null;
      let dropT = 0;
      if (onto === "panel") target = await boxOf(s, "[data-project-panel] .qn-pp__list", 0.5, 0.3);
      else {
        const tl = await pageValue(s, "return window.__qnTest.editor.timeline();");
        track = tl.tracks.find((t) => t.kind === "video");
        // Past the clips earlier drops left, so the new ones start where they fall.
        const end = Math.max(0, ...tl.clips.map((c) => c.at + (c.out - c.in) / (c.speed || 1)));
        target = await laneAt(end + 0.7, track.id);
        dropT = await timeAt(target.x);
      }
      const load = loaded === true ? loadBeside(run) : null;
      // Four busy loops on the cores a 2-core machine has in all leave the page and its children a third of them.
      const within = loaded ? 150000 : 60000;
      // A page that answers the drag late (here not at all until the drop is over) must not lose it.
      const stalled = loaded === "stalled" ? run.webPid : null;
      if (loaded === "stalled") assert.ok(stalled, "the web process was not found");
      let said;
      try {
        if (stalled) process.kill(stalled, "SIGSTOP");
        said = await dragFilesOnto(win, target, files, { cores: load?.cores ?? null });
        if (stalled) process.kill(stalled, "SIGCONT");
        said += ` | page: ${JSON.stringify(await pageValue(s, "return window.__qnDrops.splice(0);"))}`;
        assert.match(said, /drop ok/, `the program refused the drop: ${said}`);
        if (onto === "panel") {
          await until(async () => (await rowsNamed(s, names)).length === names.length, `the dropped files did not become rows (the source said ${JSON.stringify(said)})`, within);
        } else {
          const clips = await until(async () => {
            const p = await project(s);
            const tl = await pageValue(s, "return window.__qnTest.editor.timeline();");
            const ids = names.map((n) => p.sources.find((x) => x.name === n || x.name === n.replace(/\.[^.]+$/, ""))?.id);
            if (ids.some((id) => !id)) return null;
            const placed = ids.map((id) => tl.clips.find((c) => c.sourceId === id && c.trackId === track.id));
            return placed.every(Boolean) ? placed : null;
          }, `the dropped files did not land on the timeline (the source said ${JSON.stringify(said)})`, within + 30000);
          const fps = (await pageValue(s, "return window.__qnTest.editor.timeline().fps;")) || 25;
          assert.ok(Math.abs(clips[0].at - dropT) <= 1 / fps + 1e-6, `the first clip starts at ${clips[0].at} s, dropped at ${dropT.toFixed(3)} s`);
          assert.ok(clips[1].at >= clips[0].at + 0.5, "the second clip does not follow the first");
        }
      } finally {
        if (stalled) process.kill(stalled, "SIGCONT");
        load?.stop();
      }
    });
  }

  test("files dropped where no zone takes paths reach the page as a drop of the files themselves", async () => {
    const [file] = dropFiles(null, desk, "v0", 1);
    await pageValue(s, "window.__qnDrops.splice(0); return true;");
    const said = await dragFilesOnto(win, await boxOf(s, "[data-viewer]", 0.5, 0.5), [file]);
    assert.match(said, /drop ok/, `the program refused the drop: ${said}`);
    const drop = await until(async () => (await pageValue(s, "return window.__qnDrops;")).find((d) => d.drop), "the page saw no drop", 30000);
    assert.deepEqual(drop.drop, ["Files"]);
    assert.equal(drop.files, 1);
  });

  // The panel's own drag is carried by the pointer: a flick let go within ~100 ms lands where it was let go, as a slow drag does.
  for (const [pace, steps, gap, loaded] of [
    ["quick", [0.05, 0.3, 0.7, 1], 15, false],
    ["slow", Array.from({ length: 20 }, (_, i) => (i + 1) / 20), 40, false],
    ["quick", [0.05, 0.3, 0.7, 1], 15, true],
  ]) {
    test(`a ${pace} drag of a clip from the project panel onto the timeline${loaded ? " with the program's cores busy" : ""} places it where it is let go`, async () => {
      const [file] = dropFiles(null, path.join(scratch, "src"), `${pace}${loaded ? "-busy" : ""}`, 1);
      const name = path.basename(file);
      await s.executeScript("window.__qnTest.editor.importPaths(arguments[0]); return true;", [file]);
      const row = await until(async () => (await state(s, `return d.media.find((r) => r.homeId === "u1" && r.name === ${JSON.stringify(name)})?.id ?? null;`)), "the clip was not imported", 60000);
      const item = `[data-project-panel] [data-pp-item="${row}"]`;
      await until(() => has(s, item), "the panel does not list the clip", 30000);
      // The import done: its source is in the project, as a user's earlier import would be.
      await until(async () => (await project(s)).sources.some((x) => x.mediaId === row), "the import made no source", 60000);
      const tl = await pageValue(s, "return window.__qnTest.editor.timeline();");
      const track = tl.tracks.find((t) => t.kind === "video");
      const end = Math.max(0, ...tl.clips.map((c) => c.at + (c.out - c.in) / (c.speed || 1)));
      const to = await laneAt(end + 0.5, track.id);
      const dropT = await timeAt(to.x);
      // A format question an earlier drop left open would take the press.
      await answerFormat(s, until);
      await pageValue(s, "window.__qnDrops.splice(0); return true;");
      const from = await boxOf(s, item, 0.3, 0.5);
      const { xdotool } = await import("../lib/x11.js");
      const load = loaded ? loadBeside(run) : null;
      let took = 0;
      let placed = null;
      try {
        const started = Date.now();
        xdotool("mousemove", "--sync", Math.round(win.x + from.x), Math.round(win.y + from.y));
        xdotool("mousedown", 1);
        for (const f of steps) {
          xdotool("mousemove", Math.round(win.x + from.x + (to.x - from.x) * f), Math.round(win.y + from.y + (to.y - from.y) * f));
          await new Promise((r) => setTimeout(r, gap));
        }
        xdotool("mouseup", 1);
        took = Date.now() - started;
        placed = await until(async () => {
          // The first clip of an empty composition asks whether the composition takes its format.
          await answerFormat(s, until);
          const p = await project(s);
          const ids = p.sources.filter((x) => x.mediaId === row).map((x) => x.id);
          const now = await pageValue(s, "return window.__qnTest.editor.timeline();");
          return now.clips.find((c) => ids.includes(c.sourceId) && c.trackId === track.id) ?? null;
        }, `the ${pace}ly dragged clip did not land on the timeline (pressed to let go in ${took} ms)`, 30000).catch(async (e) => {
          const now = await pageValue(s, "return window.__qnTest.editor.timeline();");
          const p = await project(s);
          throw new Error(`${e.message}: the page saw ${JSON.stringify(await pageValue(s, "return window.__qnDrops;"))}, aimed at ${JSON.stringify(to)}; clips ${JSON.stringify(now.clips.map((c) => [c.sourceId, c.trackId, c.at]))}, sources ${JSON.stringify(p.sources.map((x) => [x.id, x.mediaId]))}, row ${row}`);
        });
      } finally {
        load?.stop();
      }
      const fps = tl.fps || 25;
      assert.ok(Math.abs(placed.at - dropT) <= 1 / fps + 1e-6, `the ${pace} drag placed the clip at ${placed.at} s, let go at ${dropT.toFixed(3)} s (in ${took} ms)`);
      assert.equal(await has(s, ".qn-page-drag"), false, "the drag's label stayed after the drop");
    });
  }

  test("files that are not what their names claim are refused in a sentence and leave nothing; sound alone is sound", async () => {
    const good = dropFiles(null, path.join(scratch, "src"), "ok", 1)[0];
    const cut = path.join(desk, "обрезанный.mp4");
    copyFileSync(good, cut);
    // The index of an MP4 written by ffmpeg comes last: cut off, there is none.
    truncateSync(cut, 2000);
    const text = path.join(desk, "заметки.mov");
    writeFileSync(text, "это текст, а не видео\n".repeat(40));
    const sound = path.join(desk, "голос.mp4");
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:a", "aac", sound], { timeout: 60000 });
    assert.equal(made.status, 0, String(made.stderr));
    const said = await dragFilesOnto(win, await boxOf(s, "[data-project-panel] .qn-pp__list", 0.5, 0.3), [cut, text, sound]);
    assert.match(said, /drop ok/);
    const rows = await until(async () => {
      const r = await rowsNamed(s, ["голос.mp4"]);
      return r.length ? r : null;
    }, "the sound-only file was not taken", 60000);
    assert.equal(rows[0].type.split("/")[0], "audio", `the sound-only mp4 is typed ${rows[0].type}`);
    const warned = await until(
      () => s.executeScript("return [...document.querySelectorAll('[role=status], [role=alert]')].map((e) => e.textContent).join(' | ');").then((t) => (t.includes("обрезанный.mp4") && t.includes("заметки.mov") ? t : null)),
      "no warning names the refused files",
      30000,
    );
    assert.match(warned, /«обрезанный\.mp4» не открывается: файл повреждён или это не видео и не звук/);
    assert.doesNotMatch(warned, /moov atom|probe:|Invalid data/);
    assert.deepEqual(await rowsNamed(s, ["обрезанный.mp4", "заметки.mov"]), [], "a refused file was kept as a row");
    const kept = readdirSync(work, { recursive: true }).map(String);
    assert.ok(!kept.some((f) => /обрезанный|заметки/.test(f)), `a refused file was copied into the work: ${kept.join(", ")}`);
    const item = await s.executeScript("const e = [...document.querySelectorAll('[data-pp-item]')].find((x) => x.textContent.includes('голос')); return e ? e.dataset.ppFileKind + ' ' + e.textContent : null;");
    assert.ok(item && item.startsWith("audio ") && !/Видео/.test(item), `the sound-only file is listed as ${item}`);
    await screenshot(shots, "project-panel-refused");
  });
});
