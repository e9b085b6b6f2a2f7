// The paid AI service's commands from the page in the real window, started
// once against the loopback HTTPS double: the catalogue and cost summary go
// out without the key, a refused catalogue is named by its status, a video
// job is started only after the offer was accepted and carries the key in
// its body, a finished video is stored in the media folder under its content
// name, and the old provider keys are gone from the keyring after the start.
// A paid picture job answers its usage, reports its progress under its job
// id and is claimed again by a reloaded page; one that a kill cut short is
// sent again with the same key at the next start, while an entry older than
// two hours expires. Neither the key nor a request body reaches the journal
// or the action log. The page reads the document's assistant section within
// its limits, and a paid picture it started is found again after a reload
// by its job, claimed instead of paid for twice, and acknowledged. A voice
// turn in the assistant panel records speech that flite says into a private
// PulseAudio source, sends it as a WAV clip, plays the double's streamed
// 24 kHz answer into the output sink and shows its text. Reference pictures
// (a 6000 × 4000 photo, a 12 MB PNG of noise) shrink in the web view to the
// limits of a picture model and to the default ones, also when the shrink
// worker is killed with requests in flight. A cloud picture node run twice
// with the same answer says the picture came again; its picture put on the
// board moves into the work's pictures folder on disk; and a run the service
// answers only after the page was reloaded is filed into its node by the
// reopened board. A fill region drawn on a picture with the mask pen goes
// to the service as that picture alone with the region's outline on it, and
// its result lies over the picture under the region until Ctrl+Z.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { inPage, invokeIn, invokeValue, pageValue, readStoredDoc, recordToasts, screenshot, soon, startProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";
import { forgetAccountKey, storeAccountKey } from "../lib/review_double.js";
import { startPulse } from "../lib/pulse.js";
import { boxOf, clickAt, focusProgram, key } from "../lib/soak.js";
import { typeWatched, until, xdotool } from "../lib/x11.js";
import { startUpdateDouble } from "../lib/update_double.js";

const SERVICE = "com.vestra.kestrixapp";
const KEY = "e2e-paid-key-7c41d9";
const MODEL = "veo-e2e-model";

const MiB = 1048576;
// The page's own texts for a picture that came again and for a run collected after a reload.
const SAME_AGAIN = "Сервис вернул ту же картинку, что уже есть в истории ноды.";
// What a fill edit adds to the user's prompt.
const MASK_ONLY = "Работай только внутри области, обведённой контуром. Остальное изображение оставь без изменений. Контур — служебная разметка, не рисуй его в ответе.";
const LATE_ONE = /^Результат генерации (от \d\d:\d\d )?пришёл после перезапуска: картинок 1\.$/;

/** Codec and size of a picture as ffprobe reads it from its bytes. */
function probe(bytes) {
  const out = execFileSync("ffprobe", ["-v", "error", "-of", "json", "-show_entries", "stream=codec_name,width,height", "-i", "pipe:0"],
    { input: bytes, encoding: "utf8", timeout: 30000 });
  const [stream] = JSON.parse(out).streams;
  return { codec: stream.codec_name, long: Math.max(stream.width, stream.height), bytes: bytes.length };
}

const secret = (verb, account, input) =>
  spawnSync("secret-tool", [verb, ...(verb === "store" ? ["--label=e2e"] : []), "service", SERVICE, "account", account],
    { input, encoding: "utf8", timeout: 10000 });

describe("paid AI service calls", { timeout: stretched(240000) }, () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-paid-ai-"));
  const received = [];
  const catalogue = { image_timeout_sec: { default: 90, "img-x": 120 }, video: { [MODEL]: { durations: [5, 10], audio: true } }, video_frames_roles: ["first"] };
  let catalogueStatus = 200;
  // Picture jobs: the reply the double gives, or none while `holdPictures`.
  const pictureReply = { result: { data: [{ b64_json: "UE5HLWUyZQ==" }] }, credits_charged: 5, credits_left: 95 };
  let holdPictures = false;
  // A case that needs a real picture back sets it here for its own time.
  let pictureNext = null;
  const heldPictures = [];
  let mp4;
  let double;
  let program;
  let home;
  let stderrFile;
  let stderrFd;
  let pulse;
  let speaker;
  let programEnv;
  const invoke = (cmd, args) => invokeIn(program.session, cmd, args);
  const json = (res, status, value) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(value));
  };
  // The assistant's section: 81 chats, the last with a message past the length a message keeps.
  const chats = Array.from({ length: 81 }, (_, i) => ({ id: `chat-${i}`, title: `Чат ${i}`, at: 1000 + i, msgs: [{ id: "m", role: "user", text: "привет", at: 1000 + i }] }));
  chats[80].msgs[0].text = "ю".repeat(20_001);

  before(async () => {
    for (const provider of ["openai", "gemini", "grok"]) secret("store", `api-key-${provider}`, `old-${provider}`);
    secret("store", "e2e-unrelated", "keep me");
    forgetAccountKey();
    storeAccountKey(KEY);

    const clip = path.join(scratch, "clip.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt", "yuv420p", "-y", clip]);
    mp4 = readFileSync(clip);

    double = await startUpdateDouble();
    // No newer version: its card would come over the window at any moment of the cases below.
    double.state.offerStatus = 404;
    double.state.updateVersion = "0.0.1";
    const remember = (req, then) => {
      let body = "";
      req.on("data", (piece) => { body += piece; });
      req.on("end", () => {
        received.push({ path: req.url, method: req.method, key: req.headers["x-qn-key"] ?? null, body });
        then(body);
      });
    };
    const routes = double.state.routes;
    routes.set("/v1/ai/capabilities", (req, res) => remember(req, () => json(res, catalogueStatus, catalogueStatus === 200 ? catalogue : { detail: "на обслуживании" })));
    routes.set("/v1/models/avg-cost", (req, res) => remember(req, () => json(res, 200, {
      models: [{ model: "b", avg_tokens: 1200 }, { model: "", avg_tokens: 3 }, { model: "c", avg_tokens: "9" }, 7, { model: "a", avg_tokens: 2.5 }],
    })));
    routes.set("/v1/ai/price", (req, res) => remember(req, () => json(res, 200, { priced: true, tokens: 12, token_rate_kopecks: 4, price_kopecks: 48 })));
    routes.set("/v1/ai/generate", (req, res) => remember(req, () => {
      if (holdPictures) return heldPictures.push(res);
      json(res, 200, pictureNext ?? pictureReply);
    }));
    routes.set("/v1/ai/video", (req, res) => remember(req, () => json(res, 200, { job_id: "job/1", status: "queued", reserved_tokens: 30 })));
    routes.set("/v1/ai/video/job%2F1/content", (req, res) => remember(req, () => {
      res.writeHead(200, { "Content-Type": "video/mp4", "Content-Length": mp4.length });
      res.end(mp4);
    }));

    // The voice double: the turn's body, then its text and 0.2 s of 24 kHz sound in pieces of odd length.
    const pcm = Buffer.alloc(24000 * 2 * 0.2);
    for (let i = 0; i < pcm.length / 2; i++) pcm.writeInt16LE(Math.round(8000 * Math.sin((i / 24000) * 2 * Math.PI * 330)), i * 2);
    routes.set("/v1/ai/voice/stream", (req, res) => remember(req, () => {
      res.writeHead(200, { "Content-Type": "text/event-stream" });
      const event = (value) => res.write(`data: ${JSON.stringify(value)}\n\n`);
      event({ delta: { text: "Слышу вас" } });
      event({ delta: { audio: pcm.subarray(0, 4801).toString("base64") } });
      event({ delta: { text: " хорошо.", audio: pcm.subarray(4801).toString("base64") } });
      event({ done: { credits_charged: 3, credits_left: 90, tokens_charged: 0.75 } });
      res.end();
    }));
    // The microphone: a null sink whose monitor is the default source, playing speech from flite.
    pulse = await startPulse(path.join(scratch, "pulse"));
    const pa = (...args) => execFileSync("pactl", args, { env: { ...process.env, ...pulse.env }, encoding: "utf8" });
    pa("load-module", "module-null-sink", "sink_name=qn_voice", "rate=16000", "sink_properties=device.description=QN-Voice");
    pa("set-default-source", "qn_voice.monitor");
    const speech = path.join(scratch, "speech.wav");
    execFileSync("flite", ["-t", "hello, can you hear me", "-o", speech]);
    speaker = spawn("sh", ["-c", `while paplay --device=qn_voice "${speech}"; do :; done`], { env: { ...process.env, ...pulse.env }, stdio: "ignore", detached: true });

    home = storageWith(path.join(scratch, "home"), { schemaVersion: 19, tasks: [], notes: [], assistant: { chats }, settings: { wizardDone: true, ui: { lang: "ru" } } });
    stderrFile = path.join(scratch, "stderr.txt");
    stderrFd = openSync(stderrFile, "w");
    programEnv = { ...home.env, ...pulse.env, QN_SERVICE_HOST: double.host, QN_SERVICE_CA: double.caFile };
    program = await startProgram({ output: stderrFd, env: programEnv });
    await waitForBridge(program.session);
  });
  after(async () => {
    await program?.stop();
    for (const res of heldPictures) res.destroy();
    await double?.stop();
    if (speaker) process.kill(-speaker.pid, "SIGTERM");
    pulse?.stop();
    if (stderrFd !== undefined) closeSync(stderrFd);
    secret("clear", "e2e-unrelated");
    forgetAccountKey();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the old provider keys are removed at start and named once; other entries stay", async () => {
    const gone = (provider) => secret("lookup", `api-key-${provider}`).stdout === "";
    assert.ok(await soon(() => ["openai", "gemini", "grok"].every(gone), stretched(15000)), "the old keys are still in the keyring");
    assert.equal(secret("lookup", "e2e-unrelated").stdout, "keep me");
    const line = "старые API-ключи удалены из хранилища ОС: openai, gemini, grok";
    assert.ok(await soon(() => readFileSync(stderrFile, "utf8").includes(line), stretched(5000)), "no removal line on standard error");
    assert.equal(readFileSync(stderrFile, "utf8").split(line).length, 2, "the line is written once");
  });

  test("the catalogue and the cost summary are read without the key", async () => {
    // The page asks for the catalogue on its own once the document is loaded.
    const asked = () => received.some((r) => r.path.startsWith("/v1/ai/capabilities"));
    assert.ok(await soon(asked, stretched(15000)), "the page did not ask for the catalogue");
    const from = received.length;
    assert.deepEqual(await invokeValue(program.session, "agg_capabilities"), catalogue);
    assert.deepEqual(await invokeValue(program.session, "agg_model_stats"), [{ model: "b", avg_tokens: 1200 }, { model: "a", avg_tokens: 2.5 }]);
    catalogueStatus = 503;
    const refused = await invoke("agg_capabilities");
    catalogueStatus = 200;
    assert.deepEqual(refused, { ok: false, error: { code: 503, message: "справочник возможностей: 503", retry_after_seconds: 0 } });
    const isRead = (r) => r.path.startsWith("/v1/ai/capabilities") || r.path.startsWith("/v1/models/avg-cost");
    assert.equal(received.slice(from).filter(isRead).length, 3);
    for (const r of received.filter(isRead)) assert.equal(r.key, null, `${r.path} carried the key`);
  });

  test("a price is anonymous; a video job waits for the offer and carries the key in its body", async () => {
    const price = await invokeValue(program.session, "agg_price", { req: { model: "img x", quality: "high", references: -2 } });
    assert.deepEqual(price, { priced: true, tokens: 12, token_rate_kopecks: 4, price_kopecks: 48, reason: "" });
    const asked = received.find((r) => r.path.startsWith("/v1/ai/price"));
    assert.equal(asked.path, "/v1/ai/price?model=img+x&quality=high&size=&shape=&references=0");
    assert.equal(asked.key, null);

    const start = { req: { idempotency_key: "idem-e2e-1", model: MODEL, params: { prompt: "море" } } };
    assert.deepEqual(await invoke("agg_video_start", start), { ok: false, error: { code: 451, message: "legal:offer", retry_after_seconds: 0 } });
    assert.equal(received.filter((r) => r.path === "/v1/ai/video").length, 0, "a request went out before the offer was accepted");

    await invokeValue(program.session, "qn_test_legal_accept", { doc: "offer", version: "1.1" });
    assert.deepEqual(await invokeValue(program.session, "agg_video_start", start), { job_id: "job/1", status: "queued", reserved_tokens: 30 });
    const sent = received.filter((r) => r.path === "/v1/ai/video");
    assert.equal(sent.length, 1);
    assert.equal(sent[0].key, null, "the start carries the key in its body, not in a header");
    assert.deepEqual(JSON.parse(sent[0].body), { idempotency_key: "idem-e2e-1", key: KEY, model: MODEL, params: { prompt: "море" } });
  });

  test("a finished video is fetched with the key into the media folder under its content name", async () => {
    const address = await invokeValue(program.session, "agg_video_fetch", { jobId: "job/1" });
    assert.match(address, /^local-media:\/\/[0-9a-f]{16}\.mp4$/);
    const fetched = received.filter((r) => r.path.endsWith("/content"));
    assert.equal(fetched.length, 1);
    assert.equal(fetched[0].path, "/v1/ai/video/job%2F1/content");
    assert.equal(fetched[0].key, KEY);
    const file = path.join(home.root, "files", "_media", address.slice("local-media://".length));
    assert.deepEqual(readFileSync(file), mp4);
    const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-print_format", "json", "-show_format", "-show_streams", file], { encoding: "utf8" }));
    assert.match(probe.format.format_name, /mp4/);
    assert.equal(probe.streams[0].width, 64);
  });

  const usage = { ...pictureReply, tokens_in: 0, tokens_out: 0, tokens_charged: null, token_rate_kopecks: null };
  const picture = (key, job) => ({ idempotency_key: key, kind: "image", model: "img-e2e", params: { prompt: "маяк" }, job, page: "e2e-page" });

  test("a picture job answers its usage, reports under its job id and is claimed once after a reload", async () => {
    const seen = await pageValue(program.session, `
      const events = [];
      const stop = await window.__qnTest.listen("agg-progress", (e) => events.push(e.payload));
      const answer = await window.__qnTest.invoke("agg_generate", { req: arguments[0] });
      stop();
      return { answer, events };`, picture("gen-e2e-1", "job-e2e-1"));
    assert.deepEqual(seen.answer, usage);
    const sent = received.filter((r) => r.path === "/v1/ai/generate");
    assert.equal(sent.length, 1);
    assert.equal(sent[0].key, null, "the key travels in the body");
    assert.deepEqual(JSON.parse(sent[0].body), { key: KEY, idempotency_key: "gen-e2e-1", kind: "image", model: "img-e2e", params: { prompt: "маяк" } });
    assert.ok(seen.events.length >= 2, JSON.stringify(seen.events));
    assert.deepEqual(seen.events[0], { key: "gen-e2e-1", job: "job-e2e-1", phase: "draw", got: 0, total: 0 });
    for (const e of seen.events) {
      assert.equal(e.job, "job-e2e-1");
      assert.ok(!JSON.stringify(e).includes(KEY), "the key is in a progress event");
    }
    assert.ok(seen.events.some((e) => e.phase === "load"), "the picture's download was not reported");

    await program.session.navigate().refresh();
    await waitForBridge(program.session);
    assert.deepEqual(await invokeValue(program.session, "job_claim", { key: "gen-e2e-1" }), usage);
    const again = await invoke("job_claim", { key: "gen-e2e-1" });
    assert.deepEqual(again, { ok: false, error: { code: 0, message: "прогон не найден: ответ уже забрали или он устарел" } });
    assert.equal(received.filter((r) => r.path === "/v1/ai/generate").length, 1, "the claim asked the service again");
    const waitingFile = path.join(home.config, SERVICE, "gen_waiting.json");
    assert.ok(JSON.parse(readFileSync(waitingFile, "utf8")).some((e) => e.key === "gen-e2e-1"), "the picture was not waited for");
    await invokeValue(program.session, "job_ack", { key: "gen-e2e-1" });
    assert.ok(!JSON.parse(readFileSync(waitingFile, "utf8")).some((e) => e.key === "gen-e2e-1"), "the acknowledged job is still waited for");
  });

  test("neither the key nor a request body reaches the journal or the action log", async () => {
    const log = JSON.stringify(await invokeValue(program.session, "actionlog_snapshot"));
    const report = JSON.stringify(await invokeValue(program.session, "net_report"));
    for (const [name, text] of [["action log", log], ["network journal", report], ["standard error", readFileSync(stderrFile, "utf8")]]) {
      assert.ok(!text.includes(KEY), `the key is in the ${name}`);
      assert.ok(!text.includes("idem-e2e-1") && !text.includes("море"), `a request body is in the ${name}`);
      assert.ok(!text.includes("gen-e2e-1") && !text.includes("маяк"), `a picture request is in the ${name}`);
    }
  });

  test("a picture job cut short by a kill is sent again with its key at the next start; an old one expires", async () => {
    holdPictures = true;
    const sentBefore = received.filter((r) => r.path === "/v1/ai/generate").length;
    await inPage(program.session, `window.__qnTest.invoke("agg_generate", { req: arguments[0] }); return true;`, picture("gen-e2e-kill", "job-e2e-kill"));
    assert.ok(await soon(() => received.filter((r) => r.path === "/v1/ai/generate").length === sentBefore + 1, stretched(15000)), "the job did not reach the service");
    const waitingFile = path.join(home.config, SERVICE, "gen_waiting.json");
    const stored = JSON.parse(readFileSync(waitingFile, "utf8"));
    assert.deepEqual(stored.find((e) => e.key === "gen-e2e-kill")?.req?.idempotency_key, "gen-e2e-kill");

    process.kill(program.pid(), "SIGKILL");
    await program.stop();
    program = null;
    const old = { key: "gen-e2e-old", job: "job-e2e-old", model: "img-e2e", started_ms: Date.now() - 7_260_000, req: picture("gen-e2e-old", "job-e2e-old") };
    const unreadable = { key: "gen-e2e-bad", job: "job-e2e-bad", model: "img-e2e", started_ms: Date.now(), req: { kind: 7 } };
    writeFileSync(waitingFile, JSON.stringify([...JSON.parse(readFileSync(waitingFile, "utf8")), old, unreadable]));

    holdPictures = false;
    program = await startProgram({ output: stderrFd, env: programEnv });
    await waitForBridge(program.session);
    assert.deepEqual(await invokeValue(program.session, "job_claim", { key: "gen-e2e-kill" }), usage);
    const sent = received.filter((r) => r.path === "/v1/ai/generate").slice(sentBefore);
    assert.equal(sent.length, 2, "the resumed job was not sent once more");
    assert.deepEqual(sent.map((r) => JSON.parse(r.body).idempotency_key), ["gen-e2e-kill", "gen-e2e-kill"]);
    assert.equal(JSON.parse(sent[1].body).key, KEY);

    assert.deepEqual(await invoke("job_claim", { key: "gen-e2e-old" }), { ok: false, error: { code: 410, message: "gen:expired", retry_after_seconds: 0 } });
    const left = JSON.parse(readFileSync(waitingFile, "utf8")).map((e) => e.key);
    assert.deepEqual(left.sort(), ["gen-e2e-kill", "gen-e2e-old"], "the unreadable entry stayed or a good one went");
  });

  test("the assistant's section opens with the last 80 chats, a long message cut to its limit", async () => {
    const loaded = () => program.session.executeScript("return window.__qnTest.store.getState().data !== null;");
    assert.ok(await soon(loaded, stretched(15000)), "the document was not loaded");
    const read = await pageValue(program.session, `
      const s = window.__qnTest.assistant.current();
      return { chats: s.chats.length, first: s.chats[0].id, last: s.chats.at(-1).id, text: s.chats.at(-1).msgs[0].text.length,
        stored: window.__qnTest.store.getState().data.assistant.chats.length };`);
    // The store keeps the section as it came; the assistant reads it in its shape.
    assert.deepEqual(read, { chats: 80, first: "chat-1", last: "chat-80", text: 20_000, stored: 81 });
  });

  test("a paid picture started from the page is claimed once after a reload, then acknowledged", async () => {
    const session = () => program.session;
    const generated = () => received.filter((r) => r.path === "/v1/ai/generate");
    const waitingFile = path.join(home.config, SERVICE, "gen_waiting.json");
    const waiting = () => JSON.parse(readFileSync(waitingFile, "utf8")).map((e) => e.key);
    const ask = { kind: "image", model: "img-e2e", params: { prompt: "сова" }, job: "gen:e2e-owl" };
    // The acceptance lives in memory, and the program was started anew since.
    await invokeValue(session(), "qn_test_legal_accept", { doc: "offer", version: "1.1" });
    holdPictures = true;
    const held = heldPictures.length;
    const sentBefore = generated().length;
    const action = await pageValue(session(), `
      const A = window.__qnTest.assistant;
      const g = A.newGeneration();
      A.startPaidJob({ ...arguments[0], idempotencyKey: g.key, startedAt: g.t0 }).catch(() => undefined);
      return g;`, ask);
    assert.ok(await soon(() => generated().length === sentBefore + 1, stretched(15000)), "the picture did not reach the service");
    assert.equal(JSON.parse(generated().at(-1).body).idempotency_key, action.key);

    await session().navigate().refresh();
    await waitForBridge(session());
    const found = await pageValue(session(), `
      const A = window.__qnTest.assistant;
      const g = await A.earlierGeneration(arguments[0].job);
      window.__owl = g && A.startPaidJob({ ...arguments[0], idempotencyKey: g.key, startedAt: g.t0 }).then((ok) => ({ ok }), (err) => ({ err }));
      return g;`, ask);
    assert.equal(found?.key, action.key, "the reloaded page did not find the running picture by its job");
    holdPictures = false;
    for (const res of heldPictures.splice(held)) json(res, 200, pictureReply);
    const shown = await pageValue(session(), "return await window.__owl;");
    assert.deepEqual(shown, { ok: { result: pictureReply.result, charged: 5, left: 95, tokensIn: 0, tokensOut: 0, tokens: null, key: action.key } });
    assert.equal(generated().length, sentBefore + 1, "the picture was paid for again");
    // The answer was taken once: nothing is left to claim, and the picture is waited for until it is acknowledged.
    assert.equal(await pageValue(session(), "return await window.__qnTest.assistant.earlierGeneration('gen:e2e-owl');"), null);
    assert.ok(waiting().includes(action.key));
    await pageValue(session(), "await window.__qnTest.assistant.ackJob(arguments[0]); return true;", action.key);
    assert.ok(!waiting().includes(action.key), "the acknowledged picture is still waited for");

    await session().navigate().refresh();
    await waitForBridge(session());
    const pending = await invokeValue(session(), "job_pending");
    assert.ok(!pending.some((j) => j.key === action.key || j.job === ask.job), JSON.stringify(pending));
    assert.equal(await pageValue(session(), "return await window.__qnTest.assistant.earlierGeneration('gen:e2e-owl');"), null);
  });
  test("reference pictures shrink within their limits, also when the shrink worker is killed midway", async () => {
    const session = program.session;
    const photo = path.join(scratch, "photo.jpg");
    const noise = path.join(scratch, "noise.png");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=3000x2000", "-frames:v", "1", "-q:v", "2", photo]);
    // Random bytes do not compress: the PNG stays at the size of its pixels.
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "2400x1700", "-i", "/dev/urandom",
      "-frames:v", "1", noise]);
    assert.ok(statSync(noise).size > 12e6, `the noise PNG has only ${statSync(noise).size} bytes`);
    for (const file of [photo, noise]) await invokeValue(session, "allow_asset_path", { path: file });
    const urls = [photo, noise].map((file) => `asset://localhost/${encodeURIComponent(file)}`);
    // A picture family takes 1024 on the long side; anything else 2048 and 3 MiB.
    const limits = { picture: { long: 1024, bytes: 3 * MiB }, any: { long: 2048, bytes: 3 * MiB } };
    const within = (b64, limit, what) => {
      const got = probe(Buffer.from(b64, "base64"));
      assert.equal(got.codec, "mjpeg", `${what} is not a JPEG`);
      assert.ok(got.long <= limit.long && got.long >= 512, `${what}: long side ${got.long}`);
      assert.ok(got.bytes <= limit.bytes, `${what}: ${got.bytes} bytes`);
      return got;
    };

    const ladder = await pageValue(session, `
      const R = window.__qnTest.assistant.refs;
      return { picture: await R.prepareRefs(R.refTarget("gpt-image"), arguments[0]), any: await R.prepareRefs(null, arguments[0]) };`, urls);
    const sides = ["picture", "any"].flatMap((kind) => ladder[kind].map((b64, i) => within(b64, limits[kind], `${kind} reference ${i}`).long));
    // Lower qualities come before a smaller side: only the noise at 2048 may need halving.
    assert.deepEqual(sides.slice(0, 3), [1024, 1024, 2048]);

    // Four shrinks in flight in the worker when it is stopped, one more after.
    const killed = await pageValue(session, `
      const R = window.__qnTest.assistant.refs;
      const picture = R.refTarget("gpt-image");
      const asks = [[picture, 0], [null, 1], [picture, 1], [null, 0]];
      const running = asks.map(([target, i]) => R.prepareRefs(target, [arguments[0][i]]));
      const stopped = R.stopShrinkWorker();
      const after = R.prepareRefs(null, [arguments[0][1]]);
      return { stopped, out: (await Promise.all([...running, after])).map((r) => r[0]) };`, urls);
    assert.equal(killed.stopped, 4, "the shrinks were not waiting in the worker when it was stopped");
    ["picture", "any", "picture", "any", "any"].forEach((kind, i) => within(killed.out[i], limits[kind], `${kind} reference ${i} after the kill`));
  });

  // A board of a project's task opened as the active canvas tab, and the workspaces as they were put back.
  const value = (expr) => program.session.executeScript(`return ${expr};`);
  // The backup question stands over the inspector until the document has it answered: the first board meets it,
  // the later ones do not.
  const backupAsked = () => value(`(() => { const s = window.__qnTest.store.getState().data.settings;
    return s.extBackupAsked !== true && !(typeof s.extBackupPath === "string" && s.extBackupPath.trim() !== ""); })()`);
  async function putOffBackupQuestion(later) {
    if (!(await backupAsked())) return;
    await until(() => value("!!document.querySelector('[data-backup-later]')"), "the backup question did not show", stretched(10000));
    await later();
    await until(async () => !(await backupAsked()), "the backup question was not put off", stretched(10000));
  }
  // The page asks for the public offer before a paid request, as it would a user, and sends the request only once
  // it is accepted: the offer is accepted when it comes, and does not come once the request went out.
  async function acceptOfferIfAsked(sentFrom, accept) {
    const came = await until(async () => {
      if (await value("!!document.querySelector('[data-legal-offer-accept]')")) return "offer";
      return received.slice(sentFrom).some((r) => r.path === "/v1/ai/generate") ? "request" : null;
    }, "neither the offer nor the request came", stretched(30000));
    if (came === "offer") await accept();
  }
  const hook = (body, ...args) => pageValue(program.session, `const c = window.__qnTest.canvas; ${body}`, ...args);
  const boardItems = () => hook("return c.doc().items;");
  const png = (colour, size) => {
    const file = path.join(scratch, `${colour}.png`);
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `color=c=${colour}:s=${size}`, "-frames:v", "1", "-y", file]);
    return readFileSync(file).toString("base64");
  };
  async function openBoard(board) {
    await pageValue(program.session, `const st = window.__qnTest.store.getState(); const d = st.data;
      window.__qnBoardBefore = d.workspaces;
      st.persist({ ...d, projects: [...d.projects, { id: "pn", name: "Маяки", color: "#7A8FD4" }],
        tasks: [...d.tasks, { id: "tn", title: "Правки", projectId: "pn", tabs: [{ id: "cvn", name: "Холст 1", type: "canvas", content: arguments[0] }] }],
        workspaces: { ...d.workspaces, active: "canvas", docs: { tabs: [{ id: "wn", kind: "task", objectId: "tn", pageTabId: "cvn" }], activeTabId: "wn" } } });`, JSON.stringify(board));
    await until(async () => (await hook(`return !!(c && c.doc && c.doc() && c.doc().items.length === ${board.items.length});`)), "the board did not open", stretched(30000));
    const win = await focusProgram({ programPid: program.pid() });
    // A press scrolls its target into view first, as a user would.
    const press = async (css, button = 1) => {
      await value(`document.querySelector(${JSON.stringify(css)}).scrollIntoView({ block: "center", behavior: "instant" }) ?? true`);
      await clickAt(win, await boxOf(program.session, css), button);
    };
    await putOffBackupQuestion(() => press("[data-backup-later]"));
    return { win, press };
  }
  const closeBoard = () => pageValue(program.session, `const st = window.__qnTest.store.getState(); const d = st.data;
    st.persist({ ...d, projects: d.projects.filter((p) => p.id !== "pn"), tasks: d.tasks.filter((t) => t.id !== "tn"), workspaces: window.__qnBoardBefore });`);
  // The edit panel of a selected picture, opened with the inspector's key when the user had closed it.
  async function neuroPanel(id) {
    const css = `[data-neuro-panel='${id}']`;
    if (!(await soon(() => value(`!!document.querySelector(${JSON.stringify(css)})`), stretched(5000)))) xdotool("key", "bracketright");
    await until(() => value(`!!document.querySelector(${JSON.stringify(`${css} textarea`)})`), "no AI edit panel for the picture", stretched(10000));
    return css;
  }
  const neuroError = () => value("document.querySelector('[data-neuro-error]')?.textContent ?? ''");

  test("on a board, an AI edit (also of a fill region) and an expand place their results, and the assistant's hooks compose a picture or refuse a script address", async () => {
    const session = program.session;
    await invokeValue(session, "qn_test_legal_accept", { doc: "offer", version: "1.1" });
    const stored = await invokeValue(session, "save_media", { base64Data: png("teal", "256x192"), ext: "png" });
    pictureNext = { result: { data: [{ b64_json: png("orange", "256x192") }] }, credits_charged: 2, credits_left: 90 };
    const board = { v: 2, items: [
      { id: "pic", type: "img", name: "Маяк", x: 100, y: 100, w: 256, h: 192, src: `local-media://${stored}`, flip: 1, rot: 0 },
      { id: "fr", type: "frame", name: "Кадр 1", x: 600, y: 100, w: 240, h: 160, genExpand: { left: 0, top: 0, right: 40, bottom: 0 } },
      { id: "in", type: "rect", x: 620, y: 120, w: 60, h: 60, parentId: "fr", fill: { on: true, color: "#3366ff", opacity: 1 } },
      { id: "sky", type: "img", name: "Небо", x: 100, y: 400, w: 256, h: 192, src: `local-media://${stored}`, flip: 1, rot: 0,
        masks: [{ id: "gm", kind: "rect", mode: "genfill", on: true, feather: 0, expand: 0, round: 0,
          nodes: [[20, 20], [120, 20], [120, 90], [20, 90]].map(([x, y]) => ({ x, y, h1: null, h2: null })) }] },
    ] };
    const items = boardItems;
    const named = async (name) => (await items()).find((i) => i.name === name);
    try {
      const { win, press } = await openBoard(board);
      assert.equal((await hook("return c.hooks.canvasName;")), "Холст 1");
      // The picture selected as from the layers panel; the inspector is open unless the user closed it.
      await hook("return c.select(['pic']);");
      await neuroPanel("pic");
      await press("[data-neuro-panel='pic'] textarea");
      await typeWatched("make it night", () => value("document.querySelector(\"[data-neuro-panel='pic'] textarea\").value"));
      await screenshot(process.env.QN_SHOTS, "canvas-neuro-panel");
      const sent = received.length;
      await press("[data-neuro-panel='pic'] [data-neuro-send]");
      await acceptOfferIfAsked(sent, () => press("[data-legal-offer-accept]"));
      await until(async () => !!(await named("Маяк — нейроправка")), "the AI edit placed no result", stretched(30000)).catch(async (e) => {
        await screenshot(process.env.QN_SHOTS, "canvas-neuro-failed");
        throw new Error(`${e.message}: ${await neuroError()}`);
      });
      const request = received.slice(sent).find((r) => r.path === "/v1/ai/generate");
      assert.ok(request, "the edit did not reach the service");
      const body = JSON.parse(request.body);
      assert.match(JSON.stringify(body.params), /make it night/);
      const result = await named("Маяк — нейроправка");
      const group = await named("Нейроправка");
      const target = (await items()).find((i) => i.id === "pic");
      assert.equal(group?.type, "group");
      assert.deepEqual([target.parentId, result.parentId], [group.id, group.id]);
      assert.equal(result.neuro.prompt, "make it night");
      assert.deepEqual(target.neuro, result.neuro);
      assert.match(result.src, /^library:\/\//);
      assert.deepEqual([result.x, result.y, result.w, result.h], [100, 100, 256, 192]);
      await screenshot(process.env.QN_SHOTS, "canvas-neuro-result");

      // A picture with a fill region: the result carries the region's masks onto itself.
      await hook("return c.select(['sky']);");
      await until(() => value("!!document.querySelector(\"[data-neuro-panel='sky'] [data-neuro-fill]\")"), "the AI edit panel shows no fill region", stretched(10000));
      await press("[data-neuro-panel='sky'] textarea");
      await typeWatched("add stars", () => value("document.querySelector(\"[data-neuro-panel='sky'] textarea\").value"));
      await press("[data-neuro-panel='sky'] [data-neuro-send]");
      await until(async () => !!(await named("Небо — заливка")), "the fill edit placed no result", stretched(30000)).catch(async (e) => {
        throw new Error(`${e.message}: ${await neuroError()}`);
      });
      const filled = await named("Небо — заливка");
      assert.deepEqual(filled.masks.map((m) => [m.name, m.mode, m.nodes.map((n) => [n.x, n.y])]), [["Область заливки", "add", [[20, 20], [120, 20], [120, 90], [20, 90]]]]);
      assert.match(JSON.stringify(JSON.parse(received.filter((r) => r.path === "/v1/ai/generate").at(-1).body).params), /add stars/);

      // The frame grows by its margins: a new picture right after it.
      await hook("return c.select(['fr']);");
      await until(() => value("!!document.querySelector(\"[data-fill-panel='expand'] [data-fill-go]\")"), "no expand panel for the frame", stretched(10000));
      await press("[data-fill-panel='expand'] [data-fill-go]");
      await screenshot(process.env.QN_SHOTS, "canvas-expand-running");
      await until(async () => !!(await named("Кадр 1 — расширение")), "the expand placed no picture", stretched(30000)).catch(async (e) => {
        await screenshot(process.env.QN_SHOTS, "canvas-expand-failed");
        throw new Error(`${e.message}: ${await value("document.querySelector('[data-fill-outcome]')?.textContent ?? ''")}`);
      });
      const after = await items();
      const grown = after.findIndex((i) => i.name === "Кадр 1 — расширение");
      assert.ok(after.findIndex((i) => i.id === "fr") < grown, "the expanded picture is not after the frame");
      assert.equal(after[grown].type, "img");

      // Through the hooks as the assistant calls them.
      const before = (await items()).length;
      assert.equal(await hook("return await c.hooks.genPlace('javascript:alert(1)');"), false);
      assert.equal((await items()).length, before, "a refused address added something");
      const composed = await hook("return await c.hooks.genCompose({ src: arguments[0], text: 'Маяк ночью', w: 300, h: 200 });", `data:image/png;base64,${png("navy", "300x200")}`);
      assert.equal(composed.ok, true, JSON.stringify(composed));
      assert.equal(composed.count, 3);
      const added = (await items()).slice(before);
      assert.deepEqual(added.map((i) => i.type), ["frame", "img", "text"]);
      assert.deepEqual(added.map((i) => i.parentId ?? null), [null, added[0].id, added[0].id]);
      assert.equal(added[2].text, "Маяк ночью");
      assert.match(added[1].src, /^local-media:\/\//);
      assert.deepEqual(await hook("return c.selection();"), [added[0].id]);
      // One undo step takes all three back: Ctrl+Z on the board, with the focus on nothing else.
      await clickAt(win, await boxOf(session, "[data-canvas] .cv-board", 0.97, 0.5));
      xdotool("key", "ctrl+z");
      await until(async () => (await items()).length === before, "one undo did not take the composition back", stretched(10000));
    } finally {
      pictureNext = null;
      await closeBoard();
    }
  });

  test("a fill region drawn on a picture with the pen is edited through the service: the sent picture carries its outline, the result lies over it under the region, and Ctrl+Z takes the result back", async () => {
    const session = program.session;
    await invokeValue(session, "qn_test_legal_accept", { doc: "offer", version: "1.1" });
    const stored = await invokeValue(session, "save_media", { base64Data: png("teal", "256x192"), ext: "png" });
    pictureNext = { result: { data: [{ b64_json: png("orange", "256x192") }] }, credits_charged: 2, credits_left: 88 };
    const board = { v: 2, items: [{ id: "bay", type: "img", name: "Бухта", x: 100, y: 100, w: 256, h: 192, src: `local-media://${stored}`, flip: 1, rot: 0 }] };
    const items = boardItems;
    const bay = async () => (await items()).find((i) => i.id === "bay");
    // Reddish pixels of a picture given as base64: the outline's colour, which teal has none of.
    const reddish = (b64) => {
      const rgb = execFileSync("ffmpeg", ["-v", "error", "-i", "pipe:0", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"], { input: Buffer.from(b64, "base64"), maxBuffer: 64 * MiB, timeout: 30000 });
      let n = 0;
      for (let i = 0; i < rgb.length; i += 3) if (rgb[i] > 180 && rgb[i + 1] < 110 && rgb[i + 2] < 140) n++;
      return n;
    };
    try {
      const { win, press } = await openBoard(board);
      const picture = ".cv-items [data-item='bay']";
      await until(async () => !!(await boxOf(session, picture)), "the picture is not drawn", stretched(10000));
      await press(picture, 3);
      await until(() => value("!!document.querySelector(\"[data-item-menu='bay'] [data-menu-entry='genFill']\")"), "the picture's menu offers no generative fill", stretched(10000));
      await press("[data-item-menu='bay'] [data-menu-entry='genFill']");
      await until(async () => (await hook("return c.state().tool;")) === "mask:pen", "the fill entry did not start the mask pen", stretched(10000));
      // Four corners clicked with the pen, then the first again to close the outline.
      const corners = [[0.2, 0.25], [0.6, 0.25], [0.6, 0.7], [0.2, 0.7], [0.2, 0.25]];
      for (const [fx, fy] of corners) await clickAt(win, await boxOf(session, picture, fx, fy));
      await until(async () => ((await bay()).masks ?? []).length === 1, "the closed outline made no mask", stretched(10000));
      const [mask] = (await bay()).masks;
      assert.equal(mask.mode, "genfill");
      // In the picture's own units, within a pixel of where the pen was clicked.
      const near = mask.nodes.map((n, i) => Math.abs(n.x - corners[i][0] * 256) <= 2 && Math.abs(n.y - corners[i][1] * 192) <= 2);
      assert.deepEqual(near, [true, true, true, true], JSON.stringify(mask.nodes));

      const panel = await neuroPanel("bay");
      await until(() => value(`!!document.querySelector(${JSON.stringify(`${panel} [data-neuro-fill]`)})`), "the edit panel is not in mask-only mode", stretched(10000));
      await press(`${panel} textarea`);
      await typeWatched("calm water", () => value(`document.querySelector(${JSON.stringify(`${panel} textarea`)}).value`));
      const sent = received.length;
      await press(`${panel} [data-neuro-send]`);
      await acceptOfferIfAsked(sent, () => press("[data-legal-offer-accept]"));
      await until(async () => (await items()).some((i) => i.name === "Бухта — заливка"), "the fill edit placed no result", stretched(30000)).catch(async (e) => {
        await screenshot(process.env.QN_SHOTS, "canvas-region-failed");
        throw new Error(`${e.message}: ${await neuroError()}`);
      });
      await screenshot(process.env.QN_SHOTS, "canvas-region-result");

      const request = received.slice(sent).find((r) => r.path === "/v1/ai/generate");
      assert.ok(request, "the edit did not reach the service");
      const texts = [];
      const walk = (v) => (typeof v === "string" ? texts.push(v) : v && typeof v === "object" && Object.values(v).forEach(walk));
      walk(JSON.parse(request.body));
      assert.ok(texts.includes(`calm water\n\n${MASK_ONLY}`), "the prompt went without the instruction to keep to the region");
      // Only the edited picture goes, with the region's outline drawn on it.
      const pictures = texts.map((t) => t.replace(/^data:image\/\w+;base64,/, "")).filter((t) => /^(iVBORw0KGgo|\/9j\/|UklGR)/.test(t));
      assert.equal(pictures.length, 1, "not just the edited picture was sent");
      assert.ok(reddish(pictures[0]) > 100, "the sent picture carries no outline of the region");

      const after = await items();
      const result = after.find((i) => i.name === "Бухта — заливка");
      const group = after.find((i) => i.name === "Нейроправка");
      assert.equal(group?.type, "group");
      assert.deepEqual(after.filter((i) => i.parentId === group.id).map((i) => i.id), ["bay", result.id], "the result does not lie over the picture in one group");
      assert.deepEqual([result.x, result.y, result.w, result.h], [100, 100, 256, 192]);
      // The region rides along onto the result: its outline, in mode add, with margins of 7 % of its smaller side.
      const side = Math.min(...["x", "y"].map((a) => Math.max(...mask.nodes.map((n) => n[a])) - Math.min(...mask.nodes.map((n) => n[a]))));
      const margin = Math.min(25, Math.max(1, Math.round(side * 0.07)));
      assert.deepEqual(result.masks.map((m) => [m.name, m.mode, m.expand, m.feather, m.nodes.map((n) => [n.x, n.y])]),
        [["Область заливки", "add", margin, margin, mask.nodes.map((n) => [n.x, n.y])]]);
      assert.equal(result.neuro.prompt, "calm water");

      // One undo takes the result and its group back; the drawn region stays on the picture.
      await press("[data-canvas] [data-tool='select']");
      await until(async () => (await hook("return c.state().tool;")) === "select", "the select tool did not come back", stretched(10000));
      await clickAt(win, await boxOf(session, "[data-canvas] .cv-board", 0.97, 0.5));
      xdotool("key", "ctrl+z");
      await until(async () => (await items()).length === 1, "one undo did not take the result back", stretched(10000));
      const back = await bay();
      assert.equal(back.parentId ?? null, null);
      assert.deepEqual(back.masks.map((m) => m.mode), ["genfill"]);
    } finally {
      pictureNext = null;
      await closeBoard();
    }
  });

  test("a cloud picture node: a second run with the same answer says so, a picture put on the board moves into the work's pictures folder, and a run answered during a reload is filed by the reopened board", async () => {
    const session = () => program.session;
    const value = (expr) => session().executeScript(`return ${expr};`);
    const hook = (body, ...args) => pageValue(session(), `const c = window.__qnTest.canvas; ${body}`, ...args);
    const png = (colour) => {
      const file = path.join(scratch, `node-${colour}.png`);
      execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `color=c=${colour}:s=256x192`, "-frames:v", "1", "-y", file]);
      return readFileSync(file).toString("base64");
    };
    const generated = () => received.filter((r) => r.path === "/v1/ai/generate");
    const node = () => hook("return c.doc().items.find((i) => i.id === 'M');");
    const results = async () => (await node())?.results ?? [];
    const raised = () => value("window.__qnToasts ?? []");
    await invokeValue(session(), "qn_test_legal_accept", { doc: "offer", version: "1.1" });
    pictureNext = { result: { data: [{ b64_json: png("teal") }] }, credits_charged: 4, credits_left: 80 };
    const board = { v: 2, items: [
      { id: "P", type: "gen", kind: "prompt", x: 80, y: 80, k: 1, w: 230, h: 132, text: "маяк в тумане", provider: "", opts: null, inputs: [] },
      { id: "M", type: "gen", kind: "model", x: 420, y: 80, k: 1, w: 230, h: 132, text: "", provider: "cloud-gpt-image", opts: null, inputs: ["P"] },
    ] };
    // The areas as they were, to go back to at the end: the page that set the board up is reloaded below.
    const areasBefore = await value("window.__qnTest.store.getState().data.workspaces");
    await pageValue(session(), `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, projects: [...d.projects, { id: "pc", name: "Облака", color: "#7A8FD4" }],
        tasks: [...d.tasks, { id: "tc", title: "Облачные ноды", projectId: "pc", tabs: [{ id: "cvc", name: "Холст 1", type: "canvas", content: arguments[0] }] }],
        workspaces: { ...d.workspaces, active: "canvas", docs: { tabs: [{ id: "wc", kind: "task", objectId: "tc", pageTabId: "cvc" }], activeTabId: "wc" } } });`, JSON.stringify(board));
    const opened = () => hook("return !!(c && c.doc && c.doc() && c.doc().items.some((i) => i.id === 'M'));");
    let win;
    // A click on the model node's card selects it and gives the board the keys; one that came before the board took presses is made again.
    const selectNode = async () => {
      const selected = async () => JSON.stringify(await hook("return c.selection();")) === '["M"]';
      for (let attempt = 0; attempt < 3 && !(await selected()); attempt++) {
        await until(() => boxOf(session(), "[data-item='M'] .cv-card__head"), "no card of the model node", stretched(15000));
        await clickAt(win, await boxOf(session(), "[data-item='M'] .cv-card__head"));
        if (await soon(selected, stretched(5000))) break;
      }
      await until(selected, "the model node is not selected");
    };
    const runOnce = async (had) => {
      const sent = generated().length;
      const sentFrom = received.length;
      await selectNode();
      key("ctrl+Return");
      await acceptOfferIfAsked(sentFrom, async () => clickAt(win, await boxOf(session(), "[data-legal-offer-accept]")));
      await until(() => generated().length > sent, "the run did not reach the service", stretched(20000));
      await until(async () => (await results()).length === had + 1, "the picture did not land in the node", stretched(30000));
      await until(async () => (await hook("return c.runs.running();")).length === 0, "the run did not end", stretched(15000));
    };
    try {
      await until(opened, "the board did not open", stretched(30000));
      win = await focusProgram({ programPid: program.pid() });
      await putOffBackupQuestion(async () => clickAt(win, await boxOf(session(), "[data-backup-later]")));
      await recordToasts(session());
      await runOnce(0);
      assert.ok(!(await raised()).some((m) => m.includes(SAME_AGAIN)), JSON.stringify(await raised()));
      await runOnce(1);
      await until(async () => (await raised()).some((m) => m.includes(SAME_AGAIN)), "the second run did not say the picture came again", stretched(10000));
      const [first, second] = await results();
      assert.equal(first.sig, second.sig);
      const calls = (await hook("return c.runs.lastCalls();")).filter((x) => x.job === "gen:M");
      assert.deepEqual(calls.slice(-2).map((x) => [x.providerId, x.count]), [["cloud-gpt-image", 1], ["cloud-gpt-image", 1]]);
      const keys = generated().slice(-2).map((r) => JSON.parse(r.body).idempotency_key);
      assert.notEqual(keys[0], keys[1], "two starts of the user sent one key");
      await screenshot(process.env.QN_SHOTS, "canvas-cloud-node-results");

      // The second picture put on the board: its file goes into the work's pictures folder, and the library row with it.
      await until(() => value(`!!document.querySelector("[data-item='M'] [data-gen-shown='${second.id}'] img")`), "the card does not show the second picture", stretched(15000));
      await clickAt(win, await boxOf(session(), `[data-item='M'] [data-gen-shown='${second.id}']`), 3);
      await until(() => value("!!document.querySelector('[data-gen-result-menu]')"), "the result menu did not open", stretched(10000));
      await screenshot(process.env.QN_SHOTS, "canvas-cloud-node-menu");
      await clickAt(win, await boxOf(session(), "[data-gen-result-act='put']"));
      await until(async () => (await hook(`return c.doc().items.filter((i) => i.type === 'img' && i.src === ${JSON.stringify(second.src)}).length;`)) === 1, "the result was not put on the board", stretched(10000));
      const row = () => value(`window.__qnTest.store.getState().data.media.find((m) => "library://" + m.id === ${JSON.stringify(second.src)}) ?? null`);
      await until(async () => /\/Исходники\/Картинки\/[^/]+$/.test((await row())?.extPath ?? ""), "the put picture's file did not move into the pictures folder", stretched(15000)).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await row())}`);
      });
      const moved = (await row()).extPath;
      assert.deepEqual(probe(readFileSync(moved)), { codec: "png", long: 256, bytes: statSync(moved).size });
      if (second.path && second.path !== moved) assert.ok(!existsSync(second.path), "the put picture's file is still at its first place");

      // A third run whose answer the service holds until the page was reloaded and its board opened again.
      holdPictures = true;
      const held = heldPictures.length;
      const sent = generated().length;
      await selectNode();
      key("ctrl+Return");
      await until(() => heldPictures.length > held, "the third run did not reach the service", stretched(20000));
      const lateKey = JSON.parse(generated().at(-1).body).idempotency_key;
      await screenshot(process.env.QN_SHOTS, "canvas-cloud-node-running");
      // The two kept pictures and the put one are stored with the board before the page goes.
      const stored = () => {
        const content = readStoredDoc(home.root).tasks.find((t) => t.id === "tc")?.tabs?.[0]?.content ?? "{}";
        const items = (typeof content === "string" ? JSON.parse(content) : content).items ?? [];
        return [items.find((i) => i.id === "M")?.results?.length ?? 0, items.filter((i) => i.type === "img").length];
      };
      await until(() => JSON.stringify(stored()) === "[2,1]", "the board was not stored", stretched(15000)).catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(stored())}`);
      });
      // The refresh may answer before the page is gone: the new page is the one without the mark.
      await value("(window.__qnLeft = true)");
      await session().navigate().refresh();
      await until(() => value("!!window.__qnTest && !window.__qnLeft"), "the page was not loaded again", stretched(30000));
      await recordToasts(session());
      await until(opened, "the board did not open after the reload", stretched(30000));
      holdPictures = false;
      for (const res of heldPictures.splice(held)) json(res, 200, { result: { data: [{ b64_json: png("navy") }] }, credits_charged: 4, credits_left: 76 });
      await until(async () => (await results()).length === 3, "the late picture was not filed into its node", stretched(30000)).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify([await invokeValue(session(), "job_pending"), (await results()).length, await raised()])}`);
      });
      const late = (await results())[2];
      assert.equal(await hook(`return c.doc().items.filter((i) => i.type === 'img' && i.src === ${JSON.stringify(second.src)}).length;`), 1, "the put picture is not on the reopened board");
      assert.equal(late.key, lateKey);
      assert.match(late.src, /^library:\/\//);
      await until(async () => (await raised()).some((m) => LATE_ONE.test(m)), "the late arrival was not told", stretched(10000)).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await raised())}`);
      });
      // Kept, so let go; and claimed, not paid for again.
      await until(async () => !(await invokeValue(session(), "job_pending")).some((j) => j.key === lateKey), "the late picture is still waited for", stretched(10000));
      assert.equal(generated().length, sent + 1, "the late picture was asked for again");
      await until(() => value(`!!document.querySelector("[data-item='M'] [data-gen-shown='${late.id}'] img")`), "the card does not show the late picture", stretched(15000));
      // The put picture is drawn on the reopened board from the file's new place.
      const putId = await hook(`return c.doc().items.find((i) => i.type === 'img' && i.src === ${JSON.stringify(second.src)}).id;`);
      await until(() => value(`document.querySelector("[data-item='${putId}'] .cv-pic img")?.naturalWidth === 256`), "the put picture is not drawn after the reload", stretched(15000));
      await screenshot(process.env.QN_SHOTS, "canvas-cloud-node-late");
    } finally {
      pictureNext = null;
      holdPictures = false;
      await pageValue(session(), `const st = window.__qnTest.store.getState(); const d = st.data;
        st.persist({ ...d, tasks: d.tasks.filter((t) => t.id !== "tc"), workspaces: arguments[0] });`, areasBefore);
    }
  });

  test("a voice turn sends the clip heard from the microphone, plays the streamed answer and shows its text", async () => {
    const session = program.session;
    const has = (css) => pageValue(session, "return !!document.querySelector(arguments[0]);", css);
    const waitFor = async (check, what, ms = 15000) => {
      if (await soon(() => pageValue(session, `return !!(${check});`), stretched(ms))) return;
      const seen = await pageValue(session, "const p = document.querySelector('[data-voice-panel]') ?? document.querySelector('[data-assistant-panel]'); return p ? JSON.stringify(p.dataset) + ' ' + p.textContent.slice(0, 400) : 'no panel';");
      const hit = await pageValue(session, "return [...document.querySelectorAll('[data-voice-send-clip],[data-assistant-voice]')].map((b) => { const r = b.getBoundingClientRect(); const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); return b.outerHTML.slice(0, 60) + ' -> ' + (e ? e.outerHTML.slice(0, 160) : 'null'); }).join(' || ');");
      assert.fail(`${what}; the panel shows ${seen}; hits ${hit}`);
    };
    const click = async (css) => {
      await waitFor(`document.querySelector(${JSON.stringify(css)})`, `${css} did not show`);
      const win = await focusProgram({ programPid: program.pid() });
      await clickAt(win, await boxOf(session, css));
    };
    const clip = (state) => `document.querySelector('[data-voice-panel]')?.dataset.clip === '${state}'`;
    const turnsBefore = received.filter((r) => r.path === "/v1/ai/voice/stream").length;
    if (!(await has("[data-assistant-panel]"))) await click("[data-assistant-open]");
    await click("[data-assistant-voice]");
    await waitFor("document.querySelector('[data-voice-panel]')", "the voice conversation did not open");
    if (await has("[data-voice-unlock]")) await click("[data-voice-unlock]");
    await click("[data-voice-mic]");
    await waitFor(clip("recording"), "the clip did not start recording");
    // Speech reached the recorder once the level moves.
    await waitFor("Number(document.querySelector('[data-voice-mic]')?.dataset.level) > 5", "the microphone heard nothing");
    await click("[data-voice-mic]");
    await waitFor(clip("ready"), "the clip was not kept");
    await click("[data-voice-send-clip]");
    await waitFor("document.querySelector('[data-voice-turn=assistant] [data-voice-answer]')?.textContent === 'Слышу вас хорошо.'", "the answer's text did not show", 20000);
    await screenshot(process.env.QN_SHOTS, "voice-conversation");

    const sent = received.filter((r) => r.path === "/v1/ai/voice/stream").slice(turnsBefore);
    assert.equal(sent.length, 1);
    const body = JSON.parse(sent[0].body);
    const wav = Buffer.from(JSON.stringify(body).match(/"(UklGR[A-Za-z0-9+/=]+)"/)?.[1] ?? "", "base64");
    assert.equal(wav.subarray(0, 4).toString(), "RIFF", `no WAV clip in the turn: ${sent[0].body.slice(0, 300)}`);
    assert.ok(wav.length > 44 + 2 * 1000, `the clip holds ${wav.length} bytes`);
    // The answer played: a 24 kHz stream of the program's reached the output sink.
    const pa = (...args) => execFileSync("pactl", args, { env: { ...process.env, ...pulse.env }, encoding: "utf8" });
    const out = pa("list", "short", "sinks").split("\n").find((l) => l.includes("qn_out"))?.split("\t")[0];
    const played = () => pa("list", "short", "sink-inputs").split("\n").map((l) => l.split("\t")).filter((c) => c[1] === out);
    assert.ok(await soon(() => played().some((c) => /\b24000Hz\b/.test(c[4] ?? "")), stretched(10000)), `no 24 kHz stream played into the sink: ${pa("list", "short", "sink-inputs")}`);
    await click("[data-assistant-voice]");
    await waitFor("document.querySelector('[data-assistant-input]') && document.querySelector('[data-dictation-mic]')", "the chat's composer with its microphone did not come back");
    await screenshot(process.env.QN_SHOTS, "composer-dictation");
  });
});
