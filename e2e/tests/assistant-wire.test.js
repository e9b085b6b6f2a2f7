// The assistant's server checks from the page in the real window: a
// loopback chat server's model list, an empty address, the reference MCP
// server from npm as a real peer, and a chat turn streamed from the loopback
// server and one cancelled mid-stream. One program start for all of them.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chatAbortedMidStream, chatRequest, streamedChat } from "../lib/chat.js";
import { invokeIn, pageValue, sharedProgram } from "../lib/session.js";
import { until } from "../lib/x11.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const referenceScript = path.join(here, "../node_modules/@modelcontextprotocol/server-everything/dist/index.js");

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

async function untilAnswers(url, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    try {
      await fetch(url, { signal: AbortSignal.timeout(500) });
      return;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  throw new Error(`${url} did not answer within ${timeoutMs} ms`);
}

// The reply's JSON text as the page received it: WebDriver does not keep the
// order of an object's members on its way back.
const replyText = (session, cmd, args) =>
  pageValue(session, `const r = await window.__qnTest.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});
                      return JSON.stringify(r);`);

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

    const port = await freePort();
    reference = spawn(process.execPath, [referenceScript, "streamableHttp"], {
      env: { ...process.env, PORT: String(port) },
      stdio: "ignore",
    });
    referenceUrl = `http://127.0.0.1:${port}`;
    await untilAnswers(`${referenceUrl}/mcp`, 15000);
  });

  after(async () => {
    reference?.kill("SIGTERM");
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
    assert.ok(existsSync(referenceScript), "npm ci in e2e/ installs the reference server");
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

  test("abort_job during the stream answers «Запрос отменён» at once and the server sees the connection closed", async () => {
    const aborted = await chatAbortedMidStream(session, chatReq("chat:e2e-2"));
    assert.equal(aborted.found, true);
    assert.deepEqual(aborted.outcome, { ok: false, error: "Запрос отменён" });
    assert.ok(aborted.afterMs < 1000, `the answer came ${Math.round(aborted.afterMs)} ms after the abort`);
    await until(() => chats[1]?.closed, "the server did not see its connection closed", 5000);
  });
});
