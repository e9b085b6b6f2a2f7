// The assistant's server checks from the page in the real window: a
// loopback chat server's model list, an empty address, the reference MCP
// server from npm as a real peer, and a chat turn streamed from the loopback
// server and one cancelled mid-stream; speech to text through a loopback
// transcription server, with a recording in the storage root. One program
// start for all of them.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { chatAbortedMidStream, chatRequest, streamedChat } from "../lib/chat.js";
import { startReferenceMcp } from "../lib/mcp.js";
import { invokeIn, pageValue, shareStarts, sharedProgram, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";
import { until } from "../lib/x11.js";

function listen(server) {
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
}

// A port the system hands out and takes back at once.
async function freePort() {
  const probe = http.createServer();
  const port = await listen(probe);
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// The reply's JSON text as the page received it: WebDriver does not keep the
// order of an object's members on its way back.
const replyText = (session, cmd, args) =>
  pageValue(session, `const r = await window.__qnTest.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});
                      return JSON.stringify(r);`);

shareStarts();

describe("assistant server checks", () => {
  let session;
  sharedProgram((s) => {
    session = s;
  });

  const requests = [];
  let chat;
  let chatUrl;
  let reference;
  let referenceUrl;

  // The chat requests: their bodies, and whether the client left before the end.
  const chats = [];
  const pieces = ["Привет", ", ", "мир", "!"];
  const sse = (content) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`;

  // The first chat streams its pieces apart and ends; any later one sends a
  // piece, then holds the stream open until the client goes.
  function streamChat(req, res) {
    let body = "";
    req.on("data", (piece) => { body += piece; });
    req.on("end", () => {
      const chat = { body: JSON.parse(body), closed: false, ended: false };
      chats.push(chat);
      res.on("close", () => { if (!chat.ended) chat.closed = true; });
      res.writeHead(200, { "content-type": "text/event-stream" });
      if (chats.length > 1) {
        res.write(sse("начало"));
        return;
      }
      let next = 0;
      const timer = setInterval(() => {
        if (next < pieces.length) {
          res.write(sse(pieces[next]));
          next += 1;
          return;
        }
        clearInterval(timer);
        chat.ended = true;
        res.end("data: [DONE]\n\n");
      }, 30);
    });
  }

  before(async () => {
    chat = http.createServer((req, res) => {
      if (req.method === "POST") {
        streamChat(req, res);
        return;
      }
      requests.push(req.url);
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({ object: "list", data: [{ id: "qwen3-8b" }, { object: "model" }, { id: 5 }, "x", { id: "gemma-3" }] }));
    });
    chatUrl = `http://127.0.0.1:${await listen(chat)}`;

    reference = await startReferenceMcp();
    referenceUrl = reference.url;
  });

  after(async () => {
    reference?.stop();
    chat?.closeAllConnections();
    await new Promise((resolve) => chat?.close(resolve));
  });

  test("llm_probe lists the loopback server's models in order, skipping malformed entries", async () => {
    assert.equal(await replyText(session, "llm_probe", { baseUrl: `${chatUrl}/v1/` }),
      '{"ok":true,"models":["qwen3-8b","gemma-3"],"error":""}');
    assert.deepEqual(requests, ["/v1/models"]);
  });

  test("an empty address answers without a request", async () => {
    const answer = await invokeIn(session, "llm_probe", { baseUrl: "  " });
    assert.deepEqual(answer, { ok: true, value: { ok: false, models: [], error: "адрес не задан" } });
    assert.equal(requests.length, 1);
  });

  test("the reference MCP server: its tools are listed and called within the session it assigns", async () => {
    const probe = JSON.parse(await replyText(session, "mcp_probe", { baseUrl: referenceUrl }));
    assert.deepEqual(Object.keys(probe), ["ok", "server", "tools", "error"]);
    assert.equal(probe.ok, true, probe.error);
    assert.equal(probe.server, "mcp-servers/everything");
    const echo = probe.tools.find((tool) => tool.name === "echo");
    assert.deepEqual(Object.keys(echo), ["name", "description", "inputSchema"]);
    assert.equal(echo.inputSchema.properties.message.type, "string");

    const call = await invokeIn(session, "mcp_call", { baseUrl: `${referenceUrl}/mcp`, name: "echo", args: { message: "привет" } });
    assert.deepEqual(call, { ok: true, value: "Echo: привет" });
    const picture = await invokeIn(session, "mcp_call", { baseUrl: referenceUrl, name: "get-tiny-image", args: {} });
    assert.deepEqual(picture, {
      ok: true,
      value: "Here's the image you requested:\n[сервер вернул изображение — оно не передано в чат]\nThe image above is the MCP logo.",
    });

    const empty = await invokeIn(session, "mcp_call", { baseUrl: " ", name: "echo", args: {} });
    assert.deepEqual(empty, { ok: false, error: "адрес сервера MCP не задан" });
  });

  const chatReq = (job) => chatRequest({
    job, base_url: chatUrl, system: "Отвечай коротко.", messages: [{ role: "user", text: "поздоровайся" }],
  });

  test("a chat turn streams its pieces as llm:delta in order and answers their joined text", async () => {
    const got = await streamedChat(session, chatReq("chat:e2e-1"));
    assert.deepEqual(got.deltas, pieces.map((text, i) => ({ job: "chat:e2e-1", text, start: i === 0 })));
    assert.deepEqual(got.reply, {
      text: pieces.join(""), calls: [], truncated: false, charged: 0, left: 0, tokens_in: 0, tokens_out: 0,
      tokens_charged: null, token_rate_kopecks: null,
    });
    assert.equal(chats.length, 1);
    assert.equal(chats[0].body.max_tokens, 2048);
    assert.equal(chats[0].body.stream, true);
    assert.deepEqual(chats[0].body.messages, [{ content: "Отвечай коротко.", role: "system" }, { content: "поздоровайся", role: "user" }]);
  });

  // The server holds the rest of this answer back, so only the abort can end the call; how soon it
  // answers is a figure of the assistant-stream benchmark.
  test("abort_job during the stream answers «Запрос отменён» and the server sees the connection closed", async () => {
    const aborted = await chatAbortedMidStream(session, chatReq("chat:e2e-2"));
    assert.equal(aborted.found, true);
    assert.deepEqual(aborted.outcome, { ok: false, error: "Запрос отменён" });
    await until(() => chats[1]?.closed, "the server did not see its connection closed", 5000);
  });
});

// Half a second of a tone as 16 kHz mono 16-bit PCM in a WAV file.
function toneWav() {
  const samples = 8000;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(16000, 24);
  wav.writeUInt32LE(32000, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) wav.writeInt16LE(Math.round(8000 * Math.sin((i * 2 * Math.PI * 440) / 16000)), 44 + i * 2);
  return wav;
}

describe("speech to text through the user's transcription server", () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-stt-"));
  const home = storageWith(scratch, { schemaVersion: 19, tasks: [], notes: [], settings: { wizardDone: true, ui: { lang: "ru" } } });
  const boundary = "qnm-K21-boundary-8f2a41c7";
  const uploads = [];
  const probes = [];
  let program;
  let server;
  let serverUrl;

  before(async () => {
    server = http.createServer((req, res) => {
      const pieces = [];
      req.on("data", (piece) => pieces.push(piece));
      req.on("end", () => {
        res.setHeader("content-type", "application/json");
        if (req.method === "GET" && req.url === "/v1/models") {
          probes.push(req.url);
          return res.end(JSON.stringify({ object: "list", data: [{ id: "whisper-1" }] }));
        }
        uploads.push({ url: req.url, type: req.headers["content-type"], body: Buffer.concat(pieces) });
        res.end(JSON.stringify({ text: "  привет из записи \n" }));
      });
    });
    serverUrl = `http://127.0.0.1:${await listen(server)}`;
    program = await suiteProgram({ env: home.env });
    await waitForBridge(program.session);
  });

  after(async () => {
    await program?.stop();
    await new Promise((resolve) => server?.close(resolve));
    rmSync(scratch, { recursive: true, force: true });
  });

  // How long the closed port takes is a figure of the assistant-stream benchmark.
  test("the probe answers true for a loopback server and false for a closed port", async () => {
    assert.deepEqual(await invokeIn(program.session, "stt_probe", { baseUrl: ` ${serverUrl}// ` }), { ok: true, value: true });
    assert.deepEqual(probes, ["/v1/models"]);
    const closed = `http://127.0.0.1:${await freePort()}`;
    assert.deepEqual(await invokeIn(program.session, "stt_probe", { baseUrl: closed }), { ok: true, value: false });
  });

  test("a recording in the storage root goes up with the fixed boundary and comes back trimmed", async () => {
    const wav = toneWav();
    const recording = path.join(home.root, "files", "_rec", "speech.wav");
    mkdirSync(path.dirname(recording), { recursive: true });
    writeFileSync(recording, wav);
    assert.equal(await replyText(program.session, "stt_transcribe", { path: recording, baseUrl: `${serverUrl}/`, language: " ru ", job: "stt-e2e" }),
      '{"text":"привет из записи","via":"local"}');
    assert.equal(uploads.length, 1);
    assert.equal(uploads[0].url, "/v1/audio/transcriptions");
    assert.equal(uploads[0].type, `multipart/form-data; boundary=${boundary}`);
    const expected = Buffer.concat([
      Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="speech.wav"\r\nContent-Type: audio/wav\r\n\r\n`),
      wav,
      Buffer.from(`\r\n--${boundary}\r\nContent-Disposition: form-data; name="model"\r\n\r\nwhisper-1\r\n`
        + `--${boundary}\r\nContent-Disposition: form-data; name="language"\r\n\r\nru\r\n--${boundary}--\r\n`),
    ]);
    assert.ok(uploads[0].body.equals(expected), "the upload is not the exact multipart body");
  });

  test("without an address the recording is refused before any request", async () => {
    const recording = path.join(home.root, "files", "_rec", "speech.wav");
    const answer = await invokeIn(program.session, "stt_transcribe", { path: recording, baseUrl: "  / " });
    assert.deepEqual(answer, { ok: false, error: "Адрес своего сервера распознавания не задан. Без него речь распознаётся через сервис программы." });
    assert.equal(uploads.length, 1);
  });
});
