// The assistant's server checks from the page in the real window: a
// loopback chat server's model list, an empty address, the reference MCP
// server from npm as a real peer, and a chat turn streamed from the loopback
// server and one cancelled mid-stream; speech to text through a loopback
// transcription server, with a recording in the storage root; the chat panel
// answered by a server named in the settings, with no engine of the
// program's own. One program start for all of them.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { chatAbortedMidStream, chatRequest, streamedChat } from "../lib/chat.js";
import { startReferenceMcp } from "../lib/mcp.js";
import { closedPort, invokeIn, invokeValue, pageValue, screenshot, shareStarts, sharedProgram, storageWith, suiteProgram, waitFor, waitForBridge } from "../lib/session.js";
import { By } from "selenium-webdriver";
import { key } from "../lib/soak.js";
import { clickInWindow, until } from "../lib/x11.js";

function listen(server) {
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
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
    const closed = `http://127.0.0.1:${await closedPort()}`;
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

describe("the chat panel answered by the server named in the settings", () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-named-"));
  const served = "e2e-named-8b";
  const greeting = ["Здравствуйте", ", это ", "ваш сервер", "."];
  const chats = [];
  let server;
  let named;
  let home;
  let program;

  const sse = (delta, finish = null) => `data: ${JSON.stringify({ choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
  const said = (m) => (typeof m?.content === "string" ? m.content : JSON.stringify(m?.content ?? ""));

  // An OpenAI-style server: its one model, and answers by what is asked —
  // the follow-ups (no tools) get a title, a turn asking for a task gets the
  // tool call, the tool's result its answer, anything else the greeting
  // streamed in pieces.
  function answer(req, res) {
    let body = "";
    req.on("data", (piece) => { body += piece; });
    req.on("end", () => {
      if (req.method === "GET" && req.url === "/v1/models") {
        res.setHeader("content-type", "application/json");
        res.end(JSON.stringify({ object: "list", data: [{ id: served, object: "model" }] }));
        return;
      }
      if (req.method !== "POST" || req.url !== "/v1/chat/completions") {
        res.writeHead(404);
        res.end();
        return;
      }
      const chat = JSON.parse(body);
      chats.push(chat);
      res.writeHead(200, { "content-type": "text/event-stream" });
      const last = chat.messages.at(-1);
      if (!chat.tools) {
        res.end(sse({ content: /Озаглавь/.test(said(chat.messages[0])) ? "Разговор с сервером" : "ок" }) + "data: [DONE]\n\n");
      } else if (last.role === "tool") {
        res.end(sse({ content: "Завела задачу «Смонтировать тизер»." }) + "data: [DONE]\n\n");
      } else if (said(last).includes("Заведи задачу")) {
        const args = JSON.stringify({ title: "Смонтировать тизер", project: "ролик" });
        res.end(sse({ tool_calls: [{ index: 0, id: "call-task", type: "function", function: { name: "create_task", arguments: args } }] })
          + sse({}, "tool_calls") + "data: [DONE]\n\n");
      } else {
        let next = 0;
        const timer = setInterval(() => {
          if (next < greeting.length) {
            res.write(sse({ content: greeting[next] }));
            next += 1;
            return;
          }
          clearInterval(timer);
          res.end("data: [DONE]\n\n");
        }, 150);
      }
    });
  }

  before(async () => {
    server = http.createServer(answer);
    named = `http://127.0.0.1:${await listen(server)}/v1`;
    home = storageWith(scratch, {
      schemaVersion: 19, tasks: [], notes: [],
      projects: [{ id: "e2e-dir", name: "Клиенты", parentId: null }, { id: "e2e-roll", name: "Ролик для Альфы", parentId: "e2e-dir" }],
      settings: { wizardDone: true, ui: { lang: "ru" }, llmServer: named },
    });
    program = await suiteProgram({ env: home.env });
    await waitForBridge(program.session);
  });

  after(async () => {
    await program?.stop();
    server?.closeAllConnections();
    await new Promise((resolve) => server?.close(resolve));
    rmSync(scratch, { recursive: true, force: true });
  });

  const value = (expr) => program.session.executeScript(`return ${expr};`);
  const shows = (expr, what, ms = 30000) => waitFor(program.session, () => value(expr), what, ms);
  const click = (sel) => clickInWindow(program.session, program.pid(), sel);
  const section = "window.__qnTest.store.getState().data.assistant";
  const ask = async (text) => {
    await click("[data-assistant-input]");
    // xdotool type drops Cyrillic on this display: the question goes in through WebDriver, Enter through the X server.
    await program.session.findElement(By.css("[data-assistant-input]")).sendKeys(text);
    await shows(`document.querySelector('[data-assistant-input]').value === ${JSON.stringify(text)}`, "the question was not typed");
    key("Return");
  };

  test("its model is offered under its name, streams the answer, makes a task with its tool, and a new chat keeps it", async () => {
    // Nothing of the program's own: no engine installed, none answering on the engine's port.
    assert.equal((await invokeValue(program.session, "tools_status")).find((t) => t.id === "llama").state, "missing");
    const engine = await invokeValue(program.session, "llama_status");
    assert.deepEqual([engine.running, engine.port, engine.exe], [false, 8080, ""]);

    await click("[data-assistant-open]");
    await shows("document.querySelector('[data-assistant-panel]')?.dataset.state === 'idle'", "the panel did not open");
    await click("[data-model-chip]");
    const option = `[data-model-option="srv:${served}"]`;
    await shows(`!!document.querySelector(${JSON.stringify(option)})`, "the menu does not offer the named server's model");
    const name = new URL(named).host;
    assert.equal(await value(`document.querySelector('[data-model-group="served:${name}"]')?.textContent`), name);
    await screenshot(process.env.QN_SHOTS, "assistant-named-server-models");
    await click(option);
    await shows(`document.querySelector('[data-model-chip]')?.dataset.modelChip === ${JSON.stringify(`srv:${served}`)}`, "the named server's model was not chosen");

    // Every text the live answer showed, as the page drew it.
    await pageValue(program.session, `window.__live = [];
      window.__liveWatch = new MutationObserver(() => {
        const text = document.querySelector('[data-msg-role="live"] .qn-md')?.textContent ?? "";
        if (text && text !== window.__live.at(-1)) window.__live.push(text);
      });
      window.__liveWatch.observe(document.querySelector('[data-assistant-panel]'), { subtree: true, childList: true, characterData: true });`);
    await ask("Поздоровайся");
    await shows(`[...document.querySelectorAll('[data-msg-role="assistant"]')].some((m) => m.textContent.includes(${JSON.stringify(greeting.join(""))}))`, "the answer did not land in the chat");
    const live = await pageValue(program.session, "window.__liveWatch.disconnect(); return window.__live;");
    assert.ok(live.length >= 2, `the answer did not stream in: ${JSON.stringify(live)}`);
    await shows("document.querySelector('[data-assistant-panel]').dataset.state === 'idle'", "the turn did not end");

    await ask("Заведи задачу смонтировать тизер в ролике");
    const task = await waitFor(program.session, async () => (await value("window.__qnTest.store.getState().data.tasks")).find((x) => x.title === "Смонтировать тизер"),
      "the tool made no task", 30000);
    assert.equal(task.projectId, "e2e-roll");
    await shows(`[...document.querySelectorAll('[data-msg-role="assistant"]')].some((m) => m.textContent.includes("Завела задачу"))`, "the tool's answer did not land");
    await shows("document.querySelector('[data-assistant-panel]').dataset.state === 'idle'", "the second turn did not end");
    await screenshot(process.env.QN_SHOTS, "assistant-named-server-chat");

    const first = await value(`${section}.openId`);
    await click("[data-assistant-new]");
    await shows(`${section}.openId !== ${JSON.stringify(first)}`, "no new chat was opened");
    assert.equal(await value(`${section}.chats.find((c) => c.id === ${section}.openId).model`), `srv:${served}`);
    assert.equal(await value("document.querySelector('[data-model-chip]').dataset.modelChip"), `srv:${served}`);

    // Every model call went to the named server under its model's name, and no engine came up for it.
    const turns = chats.filter((c) => c.tools);
    assert.equal(turns.length, 3);
    assert.ok(chats.every((c) => c.model === served), JSON.stringify(chats.map((c) => c.model)));
    assert.equal((await invokeValue(program.session, "llama_status")).ours, false);
  });
});
