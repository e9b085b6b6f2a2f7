// A walkthrough recorded in the real window from WebKit's test microphone
// (the program runs under automation): 4 s recorded around a 1 s pause give
// a 4 s record; continued by 2 s more it is one file in two segments; the
// pointer held over two places of the frame is replayed there, and the
// clip played and stopped while recording plays and stops with the
// recording's playback; the undo of
// the added part gives the 4 s record back; the MP4 copy is read by
// ffprobe with an audio stream of the record's length. Keys and the
// pointer go through the X server; every wait is for a state.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";
import { invokeValue, pageValue, screenshot, startProgram, storageWith, stretched, suiteProgram, waitForBridge } from "../lib/session.js";
import { dragFilesOnto, key, screenPointOf } from "../lib/soak.js";
import { findWindow, geometry, pickInDialog, pointer, typeText, until as poll, visibleWindows, xdotool } from "../lib/x11.js";

const SESSION = "rr-e2e";
const VERSION = "rr-v1";
const LOOK_NOTE = "rr-look";
const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-review-record-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, ms = stretched(30000)) => poll(check, what, ms);
const shot = (name) => screenshot(process.env.QN_SHOTS ?? "", name);
// The clock against the sound: a recorder starts and stops within a slice of a second.
const SLACK = 0.35;
// How long after the wanted time the test's own stop lands on a loaded machine.
const LATE = 1.5;

function probe(file) {
  const run = spawnSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of", "json", file], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  const got = JSON.parse(run.stdout);
  return { duration: Number(got.format?.duration), audio: (got.streams ?? []).some((s) => s.codec_type === "audio") };
}

// The end of the last audio packet (a recorder's WebM may carry no
// duration), and how often the packets jump ahead by more than 30 ms.
function sound(file) {
  const run = spawnSync("ffprobe", ["-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0", file], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  const rows = run.stdout.trim().split("\n").filter((l) => l.trim()).map((l) => l.split(",").map(Number));
  const [pts, dur] = rows[rows.length - 1];
  const gaps = rows.filter(([p, d], i) => i + 1 < rows.length && Number.isFinite(d) && rows[i + 1][0] - (p + d) > 0.03).length;
  return { end: pts + (Number.isFinite(dur) ? dur : 0), gaps };
}

describe("a walkthrough recording", { timeout: stretched(300000) }, () => {
  let program;
  let session;
  let win;
  const js = (body, ...args) => session.executeScript(body, ...args);
  const record = () => js(`return window.__qnTest.store.getState().data.reviews.find((r) => r.id === ${JSON.stringify(SESSION)})?.records?.[${JSON.stringify(VERSION)}] ?? null;`);
  // The centre of an element (or a point inside it) on the screen.
  const onScreen = (css, dx, dy) => screenPointOf(session, win, css, dx, dy);
  const clickOn = async (css, dx, dy) => pointer.clickAt(await onScreen(css, dx, dy));
  const elapsed = async () => Number(await js("return document.querySelector('[data-rec-elapsed]')?.getAttribute('data-rec-elapsed') ?? 'NaN';"));
  const recordTo = (sec) => until(async () => (await elapsed()) >= sec, `the recording did not reach ${sec} s`);
  const said = () => js("return document.querySelector('[data-rv-status-line]')?.textContent ?? '';");
  const phase = async (name) => {
    try {
      await until(async () => (await js("return document.querySelector('[data-rec-phase]')?.getAttribute('data-rec-phase');")) === name, `the recorder is not ${name}`);
    } catch (e) {
      throw new Error(`${e.message}: ${await said()} ${await js("return (document.querySelector('[data-rec-phase]')?.outerHTML ?? 'none') + ' ' + typeof MediaRecorder + ' ' + JSON.stringify((window.__qnTest?.actionLog?.() ?? []).slice?.(-5) ?? null);")}`);
    }
  };
  const soundOf = (r) => invokeValue(session, "get_media_path", { relpath: String(r.src).replace(/^local-media:\/\//, "") });
  const savedAfter = async (prev) => until(async () => {
    const r = await record();
    return r && r.src !== prev?.src && (await js("return document.querySelector('[data-rec-phase]')?.getAttribute('data-rec-phase');")) === "idle" ? r : null;
  }, "the record was not saved");

  before(async () => {
    const video = path.join(scratch, "ролик.mp4");
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=8", "-f", "lavfi", "-i", "sine=f=330:r=48000:d=8", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-threads", "1", video], { timeout: 120000 });
    assert.equal(made.status, 0, String(made.stderr));
    const store = storageWith(path.join(scratch, "store"), {
      schemaVersion: 19,
      tasks: [],
      notes: [],
      units: [],
      settings: { wizardDone: true, workspacesEnabled: { review: true }, ui: { feedbackAuthor: "Ревьюер" } },
      workspaces: { active: "review", docs: { tabs: [], activeTabId: null, recent: [] } },
      reviews: [{ id: SESSION, name: "Разбор", at: "2026-01-01T00:00:00.000Z", versions: [{ id: VERSION, n: 1, kind: "video", src: video, dur: 8, w: 320, h: 180 }] }],
    });
    program = await suiteProgram({ env: store.env });
    session = program.session;
    await waitForBridge(session);
    win = await findWindow(program.pid(), "^QN Veduzade$");
    await until(() => js("return !!document.querySelector('[data-free-sessions]');"), "the free sessions are not offered");
    await clickOn("[data-free-sessions]");
    await until(() => js(`return !!document.querySelector('[data-rv-open-session="${SESSION}"]');`), "the session is not listed");
    await clickOn(`[data-rv-open-session="${SESSION}"]`);
    await until(() => js("const v = document.querySelector('[data-rv-video]'); return !!v && v.readyState >= 2;"), "the video did not load", stretched(60000));
    await clickOn("[data-fb-stage]", 0.5, 0.05);
  });
  after(async () => program?.stop());

  let first;
  const clipPlays = (on) => until(() => js(`return document.querySelector('[data-rv-play]')?.getAttribute('data-rv-play') === '${on ? "on" : "off"}';`), `the clip did not ${on ? "play" : "stop"}`);
  test("4 s recorded around a 1 s pause give a 4 s record", async () => {
    // The clip plays into the recording and is stopped before its pause, so
    // the playback track has both.
    await clickOn("[data-rv-play]");
    await clipPlays(true);
    await clickOn("[data-fb-record]");
    await phase("recording");
    pointer.moveTo(...Object.values(await onScreen(".qn-rv__frame", 0.25, 0.25)));
    await recordTo(2);
    await clickOn("[data-rv-play]");
    await clipPlays(false);
    key("F9");
    await until(() => js("return document.querySelector('[data-rec-paused]') !== null;"), "the pause did not take");
    const stood = await elapsed();
    await shot("review-record-paused");
    const from = Date.now();
    // A second is long enough to show a clock or a sound that ran on through the pause.
    await until(() => Date.now() - from >= 1000, "");
    assert.ok((await elapsed()) - stood < 0.01, "the clock ran while paused");
    key("F9");
    await until(() => js("return document.querySelector('[data-rec-paused]') === null;"), "the recording did not resume");
    pointer.moveTo(...Object.values(await onScreen(".qn-rv__frame", 0.75, 0.75)));
    await recordTo(4);
    key("F8");
    first = await savedAfter(null);
    await shot("review-record-saved");
    assert.ok(first.dur >= 4 - 0.01 && first.dur < 4 + LATE, `dur ${first.dur}`);
    assert.equal(first.segments, undefined);
    assert.ok(first.cursor?.n > 1 && first.video?.n >= 1 && first.view?.n >= 1, JSON.stringify(first));
    const file = await soundOf(first);
    assert.ok(existsSync(file), file);
    const heard = sound(file);
    assert.ok(Math.abs(heard.end - first.dur) < SLACK, `sound ${heard.end} against ${first.dur}`);
  });

  test("continued by 2 s it is one file of both parts in two segments", async () => {
    await clickOn("[data-fb-record]");
    await until(() => js("return !!document.querySelector('[data-rec-ask]');"), "the question did not show");
    await clickOn('[data-fb-record="continue"]');
    await phase("recording");
    assert.ok((await elapsed()) >= first.dur - SLACK, "the clock did not start at the earlier end");
    await recordTo(first.dur + 2);
    await clickOn("[data-fb-record-stop]");
    const joined = await savedAfter(first);
    assert.ok(joined.dur >= first.dur + 2 - 0.01 && joined.dur < first.dur + 2 + LATE, `dur ${joined.dur}`);
    assert.equal(joined.at, first.at);
    assert.equal(joined.segments.length, 2);
    assert.ok(Math.abs(joined.segments[1].start_sec - joined.segments[0].duration_sec) < 0.01);
    assert.ok(Math.abs(joined.segments[1].start_sec + joined.segments[1].duration_sec - joined.dur) < 0.01, JSON.stringify(joined.segments));
    assert.equal(joined.segments[1].undo.src, first.src);
    const file = await soundOf(joined);
    const heard = sound(file);
    assert.ok(Math.abs(heard.end - joined.dur) < SLACK, `sound ${heard.end} against ${joined.dur}`);
    assert.equal(heard.gaps, 0, "the joined sound has a gap");
  });

  test("the pointer track replays where the pointer stood", async () => {
    const r = await record();
    await until(() => js("return !!document.querySelector('[data-rec-bar]');"), "no recording bar");
    for (const [at, want] of [[1, 0.25], [3.2, 0.75]]) {
      await clickOn(".qn-rec__line", at / r.dur, 0.5);
      await clickOn("[data-rec-play]");
      await until(async () => {
        const dot = await js("return document.querySelector('[data-rec-dot]')?.getAttribute('data-rec-dot') ?? null;");
        return dot && dot.split(",").every((v) => Math.abs(Number(v) - want) < 0.03);
      }, `the pointer was not replayed at ${want}`);
      await clickOn("[data-rec-play]");
      await until(() => js("return document.querySelector('[data-rec-playing]') === null;"), "the playback did not stop");
    }
  });

  // Where the recorded playback puts the clip at a time of the recording.
  const clipAt = (list, t) => {
    let i = -1;
    for (let k = 0; k < list.length; k += 4) if (list[k] <= t + 1e-9) i = k;
    return i < 0 ? null : { sec: list[i + 1] + (list[i + 2] === 1 ? t - list[i] : 0), playing: list[i + 2] === 1 };
  };
  test("the recording's playback track drives the clip", async () => {
    const r = await record();
    const list = JSON.parse(readFileSync(await invokeValue(session, "get_media_path", { relpath: String(r.video.src).replace(/^local-media:\/\//, "") }), "utf8"));
    const starts = list.findIndex((v, k) => k % 4 === 2 && v === 1);
    const stops = list.findIndex((v, k) => k % 4 === 2 && k > starts && v === 0);
    assert.ok(starts >= 0 && stops > starts, `the track has no play and stop: ${JSON.stringify(list)}`);
    const [played, stopped] = [list[starts - 2], list[stops - 2]];
    let seen = null;
    const now = async () => {
      const got = await js("const v = document.querySelector('[data-rv-video]'); return { t: Number(document.querySelector('[data-rec-bar]')?.getAttribute('data-rec-t')), at: v.currentTime, on: !v.paused, rate: v.playbackRate, ready: v.readyState, seeking: v.seeking };");
      return (seen = { ...got, want: clipAt(list, got.t) });
    };
    const follows = (check, what) => until(async () => check(await now()), what).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(seen)} in ${JSON.stringify(list)}`);
    });
    await clickOn(".qn-rec__line", Math.max(0.05, played - 0.2) / r.dur, 0.5);
    await clickOn("[data-rec-play]");
    await follows((n) => n.want?.playing && n.on && Math.abs(n.at - n.want.sec) < 0.25, "the clip did not play along the track");
    await follows((n) => n.t > stopped + 0.2 && n.want && !n.want.playing && !n.on && Math.abs(n.at - n.want.sec) < 0.06, "the clip did not stop where the track stopped");
    // Stopped, then played on from a second before its end, where it ends by itself.
    await clickOn("[data-rec-play]");
    await until(() => js("return document.querySelector('[data-rec-playing]') === null;"), "the playback did not stop");
    await clickOn(".qn-rec__line", (r.dur - 1) / r.dur, 0.5);
    // Its start is noted as it comes: a loaded machine may look again only after the second.
    await js(`window.__recPlayed = false;
      const seen = new MutationObserver(() => { if (document.querySelector('[data-rec-playing]')) (window.__recPlayed = true, seen.disconnect()); });
      seen.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-rec-playing"] });
      return true;`);
    await clickOn("[data-rec-play]");
    await until(() => js("return window.__recPlayed && document.querySelector('[data-rec-playing]') === null;"), "the playback did not play to its end", stretched(30000));
  });

  test("the undo of the added part gives the 4 s record back", async () => {
    await clickOn("[data-fb-record-undo]");
    await until(() => js("return !!document.querySelector('.qn-confirm__ok');"), "no question");
    await clickOn(".qn-confirm__ok");
    const back = await until(async () => {
      const r = await record();
      return r && !r.segments ? r : null;
    }, "the part was not undone");
    assert.equal(back.src, first.src);
    assert.ok(Math.abs(back.dur - first.dur) < 1e-6);
    // The bar drops its undo button once it shows the undone record; the
    // buttons beside it move then, so nothing is clicked there before.
    await until(() => js("const b = document.querySelector('[data-rec-bar]'); return !!b && !b.querySelector('[data-fb-record-undo]');"), "the bar still offers the undo");
  });

  test("the MP4 copy has an audio stream of the record's length", async () => {
    const r = await record();
    const dest = path.join(scratch, "razbor.mp4");
    await until(() => js("return !document.querySelector('.qn-confirm__ok');"), "the question stayed open");
    const windows = await visibleWindows();
    await clickOn("[data-rec-mp4]");
    await until(async () => (await said()).startsWith("Собираю MP4"), "the MP4 copy did not start");
    await pickInDialog(windows, dest);
    await until(() => existsSync(dest) && probe(dest).duration > 0, "no MP4 was written", stretched(60000));
    const got = probe(dest);
    assert.ok(got.audio);
    assert.ok(Math.abs(got.duration - r.dur) < SLACK, `mp4 ${got.duration} against ${r.dur}`);
  });

  // A proxy that refuses every request and keeps what it was asked.
  async function refusingProxy() {
    const asked = [];
    const server = http.createServer((req, res) => (asked.push(req.url), res.writeHead(403), res.end()));
    server.on("connect", (req, socket) => (asked.push(req.url), socket.end("HTTP/1.1 403 Forbidden\r\n\r\n")));
    await new Promise((done) => server.listen(0, "127.0.0.1", done));
    return { asked, port: server.address().port, close: () => new Promise((done) => server.close(done)) };
  }
  const htmlIn = (dir) => {
    const found = [];
    for (const d of [dir, path.join(dir, "Downloads")]) if (existsSync(d)) for (const f of readdirSync(d)) if (f.endsWith(".html")) found.push(path.join(d, f));
    return found;
  };

  // The file opens as a recipient opens it: from file:// in a plain WebKitGTK
  // browser whose every request goes to a proxy that refuses it.
  test("the share file plays in a plain browser without the network, takes an answer and merges back", async () => {
    const dest = path.join(scratch, "student.html");
    // A note suggesting a look: the file carries its frame before and after.
    await pageValue(session, `
      const store = window.__qnTest.store;
      const doc = store.getState().data;
      const note = { id: ${JSON.stringify(LOOK_NOTE)}, n: 1, t: 3, shapeIds: [], shapeId: null, text: "Холоднее", author: "Ревьюер", at: "2026-01-01T00:00:00.000Z",
        editedAt: null, status: "open", done: false, spent: 0, billed: false, attachments: [], replies: [], fx: [{ id: "rr-hue", type: "hue", on: true, hue: 120 }] };
      const reviews = doc.reviews.map((r) => r.id !== ${JSON.stringify(SESSION)} ? r
        : { ...r, versions: r.versions.map((v) => (v.id === ${JSON.stringify(VERSION)} ? { ...v, comments: [...(v.comments ?? []), note] } : v)) });
      store.getState().persist({ ...doc, reviews });
      await store.getState().flush();
      return true;`);
    const windows = await visibleWindows();
    await clickOn("[data-fb-share]");
    await until(() => js("const b = document.querySelector('[data-fb-share-go]'); return !!b && !b.disabled;"), "the share file was not ready", stretched(120000));
    assert.match(await js("return document.querySelector('[data-fb-share-lines]').textContent;"), /голос вложен.*Видео вложено/s);
    await clickOn("[data-fb-share-go]");
    // The dialog's name field holds the offered name with its extension selected apart.
    await pickInDialog(windows, dest.replace(/\.html$/, ""));
    await until(() => existsSync(dest) && statSync(dest).size > 0 && js("return !document.querySelector('[data-fb-share-dialog]');"), "no share file was written", stretched(120000)).catch(async (e) => {
      throw new Error(`${e.message}: ${await js("return (document.querySelector('[data-fb-share-dialog]')?.textContent ?? 'no dialog') + ' | ' + [...document.querySelectorAll('[role=status],[class*=toast]')].map((n) => n.textContent).join(' / ');")} | ${readdirSync(scratch).join(", ")}`);
    });

    const proxy = await refusingProxy();
    const browserBin = ["4.1", "4.0", "6.0"].map((v) => `/usr/lib/x86_64-linux-gnu/webkit2gtk-${v}/MiniBrowser`).find(existsSync);
    const browser = await startProgram({ program: browserBin, extraArgs: [`--proxy=http://127.0.0.1:${proxy.port}`] });
    try {
      const b = browser.session;
      const bjs = (body, ...args) => b.executeScript(body, ...args);
      await b.get(pathToFileURL(dest).href);
      await until(() => bjs("return document.querySelector('[data-qn-share-viewer]')?.getAttribute('data-ready') === '1';"), "the viewer did not get ready");
      // The look's pair: two real pictures of the frame, the second in other colours.
      const pair = await pageValue(b, `
        const media = JSON.parse(document.getElementById("qn-data").textContent).media ?? {};
        const read = async (key) => {
          if (!media[key]) return null;
          const img = new Image();
          img.src = media[key];
          await img.decode();
          const c = Object.assign(document.createElement("canvas"), { width: img.naturalWidth, height: img.naturalHeight });
          const x = c.getContext("2d");
          x.drawImage(img, 0, 0);
          return { w: c.width, h: c.height, px: x.getImageData(0, 0, c.width, c.height).data };
        };
        const [b4, af] = [await read("__look_b_" + arguments[0]), await read("__look_a_" + arguments[0])];
        if (!b4 || !af) return { keys: Object.keys(media) };
        const spread = (px) => { let lo = 765, hi = 0; for (let i = 0; i < px.length; i += 4) { const v = px[i] + px[i + 1] + px[i + 2]; lo = Math.min(lo, v); hi = Math.max(hi, v); } return hi - lo; };
        let diff = 0;
        for (let i = 0; i < b4.px.length; i += 4) diff += Math.abs(b4.px[i] - af.px[i]) + Math.abs(b4.px[i + 1] - af.px[i + 1]) + Math.abs(b4.px[i + 2] - af.px[i + 2]);
        return { size: [b4.w, b4.h, af.w, af.h], spread: [spread(b4.px), spread(af.px)], diff: diff / (b4.px.length / 4) };`, LOOK_NOTE);
      assert.ok(pair.size, `the look has no pair: ${JSON.stringify(pair.keys)}`);
      assert.deepEqual(pair.size, [320, 180, 320, 180]);
      assert.ok(pair.spread.every((v) => v > 60), `a frame of the pair is empty: ${pair.spread}`);
      assert.ok(pair.diff > 20, `the frames before and after differ by ${pair.diff}`);
      // The browser also keeps a window of its own: the page's is the one of the page's outer size.
      const [ow, oh] = await bjs("return [outerWidth, outerHeight];");
      const bwin = await until(() => xdotool("search", "--onlyvisible", "--pid", browser.pid(), "--name", ".").split("\n").filter(Boolean)
        .find((id) => { const g = geometry(id); return g.width === ow && g.height === oh; }), "no window of the page");
      xdotool("windowactivate", "--sync", bwin);
      // Where the page starts on the screen: the browser's own bars lie above it.
      await bjs("window.__seen = null; addEventListener('mousemove', (e) => (window.__seen = { x: e.clientX, y: e.clientY }), true);");
      const bg = geometry(bwin);
      const probeAt = { x: bg.x + Math.round(bg.width / 2), y: bg.y + Math.round(bg.height / 2) };
      pointer.moveTo(probeAt.x - 5, probeAt.y - 5);
      pointer.moveTo(probeAt.x, probeAt.y);
      const seen = await until(() => bjs("return window.__seen;"), "the page saw no pointer").catch(async (e) => {
        const ids = xdotool("search", "--pid", browser.pid(), "--name", ".").split("\n").filter(Boolean);
        throw new Error(`${e.message}: ${bwin} ${JSON.stringify(ids.map((id) => [id, geometry(id)]))} ${JSON.stringify(await bjs("return [screenX, screenY, outerWidth, outerHeight, innerWidth, innerHeight, document.hasFocus()];"))} ${xdotool("getmouselocation")} ${xdotool("getactivewindow")}`);
      });
      const k = await bjs("return window.devicePixelRatio;");
      const origin = { x: probeAt.x - seen.x * k, y: probeAt.y - seen.y * k };
      const at = async (css, dx = 0.5, dy = 0.5) => {
        const p = await bjs("const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? { x: r.left + r.width * arguments[1], y: r.top + r.height * arguments[2] } : null;", css, dx, dy);
        assert.ok(p, `no ${css} in the viewer`);
        return { x: origin.x + p.x * k, y: origin.y + p.y * k };
      };
      // The walkthrough plays and leads the embedded video and the pointer.
      await until(() => bjs("const v = document.querySelector('video.qn-media'); return !!v && v.readyState >= 1;"), "the embedded video did not load");
      await pointer.clickAt(await at("[data-qn-walk]"));
      await until(() => bjs("return document.querySelector('[data-qn-walk]')?.getAttribute('data-qn-walk') === 'on';"), "the walkthrough did not start").catch(async (e) => {
        throw new Error(`${e.message}: ${await bjs("return document.querySelector('.qn-walk')?.textContent;")}`);
      });
      await until(() => bjs("const d = document.querySelector('.qn-dot'); return !!d && !d.hidden && d.style.left !== '';"), "the pointer was not followed");
      await pointer.clickAt(await at("[data-qn-walk]"));
      await until(() => bjs("return document.querySelector('[data-qn-walk]')?.getAttribute('data-qn-walk') === 'off';"), "the walkthrough did not stop");
      // Reply mode: a pencil stroke and a mark with text.
      await pointer.clickAt(await at("[data-qn-reply]"));
      await until(() => bjs("return document.querySelector('[data-qn-reply]')?.getAttribute('data-qn-reply') === 'on';"), "reply mode did not open");
      const from = await at(".qn-box", 0.3, 0.3);
      const to = await at(".qn-box", 0.5, 0.45);
      await pointer.drag(from.x, from.y, to.x - from.x, to.y - from.y);
      await pointer.clickAt(await at("[data-tool=pin]"));
      await pointer.clickAt(await at(".qn-box", 0.7, 0.6));
      await until(() => bjs("return document.activeElement?.classList.contains('qn-float');"), "the mark's text input did not open").catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await bjs("return [document.activeElement?.outerHTML?.slice(0, 80), document.querySelectorAll('.qn-float').length, document.querySelector('[data-tool].qn-on')?.getAttribute('data-tool'), document.querySelectorAll('[data-shape]').length];"))}`);
      });
      typeText("Фон темнее");
      xdotool("key", "--clearmodifiers", "Return");
      await until(() => bjs("return [...document.querySelectorAll('[data-note]')].some((n) => n.textContent.includes('Фон темнее'));"), "the mark did not become a note");
      await pointer.clickAt(await at("[data-qn-save]"));
      const back = await until(() => htmlIn(browser.home)[0] ?? null, "the answer was not downloaded");
      await until(() => statSync(back).size > 0, "the download stayed empty");
      assert.deepEqual(proxy.asked, [], "the file reached for the network");
      // The answer dropped back onto the session merges.
      const g = geometry(win);
      const stage = await js("const r = document.querySelector('[data-fb-stage]').getBoundingClientRect(); return { x: (r.left + r.width / 2) * devicePixelRatio, y: (r.top + r.height / 2) * devicePixelRatio };");
      xdotool("windowactivate", "--sync", win);
      await dragFilesOnto(g, stage, [back]);
      await until(async () => (await js("return document.body.textContent;")).includes("«Разбор»: замечаний 1, ответов 0, рисунков 2"), "the answer was not merged");
    } finally {
      await browser.stop();
      await proxy.close();
    }
  });
});
