// The program's own window: the page comes from the program's origin, talks to
// the native side through commands and events, and carries its policy.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { inPage, startProgram, waitForBridge, sharedProgram } from "../lib/session.js";

describe("window and bridge", () => {
  let session;
  sharedProgram((s) => (session = s));

  test("the page is served from the program's own origin", async () => {
    const href = await session.executeScript("return location.href");
    assert.match(href, /^qn:\/\/localhost\//);
    const lang = await session.executeScript("return document.documentElement.lang");
    assert.equal(lang, "ru");
    const title = await session.getTitle();
    assert.equal(title, "QN Veduzade");
  });

  test("a command gets its reply, refusals come back as errors", async () => {
    const version = await inPage(session, `return await window.__qnTest.invoke("plugin:app|version");`);
    assert.deepEqual(version, { ok: true, value: "0.9.296" });

    const unknown = await inPage(session, `return await window.__qnTest.invoke("no_such_command", {});`);
    assert.deepEqual(unknown, { ok: false, error: "Command no_such_command not found" });

    const refused = await inPage(session, `return await window.__qnTest.invoke("plugin:window|set_title", { title: "x" });`);
    assert.deepEqual(refused, { ok: false, error: "Command plugin:window|set_title not allowed by ACL" });

    const outside = await inPage(session, `return await window.__qnTest.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });`);
    assert.deepEqual(outside, { ok: false, error: "Not allowed to open url file:///etc/passwd" });

    const maximized = await inPage(session, `return await window.__qnTest.invoke("plugin:window|is_maximized");`);
    assert.equal(maximized.ok, true);
    assert.equal(typeof maximized.value, "boolean");
  });

  test("a native event reaches the page", async () => {
    const received = await inPage(session, `
      const got = new Promise((resolve) => {
        window.__qnTest.listen("qn-e2e-ping", (event) => resolve(event.payload));
      });
      await window.__qnTest.invoke("plugin:event|emit", { event: "qn-e2e-ping", payload: { n: 7, text: "привет" } });
      return await Promise.race([got, new Promise((_, reject) => setTimeout(() => reject(new Error("no event")), 10000))]);
    `);
    assert.deepEqual(received, { ok: true, value: { n: 7, text: "привет" } });
  });

  test("the page's policy lists the hash of every script it is served", async () => {
    const result = await inPage(session, `
      const page = await fetch("/index.html");
      const csp = page.headers.get("content-security-policy") || "";
      const html = await page.text();
      const scriptSrc = (csp.split(";").map((d) => d.trim()).find((d) => d.startsWith("script-src ")) || "").split(" ");
      const urls = new Set();
      for (const m of html.matchAll(/(?:src|href)="([^"]+\\.js)"/g)) urls.add(m[1]);
      for (const entry of performance.getEntriesByType("resource")) {
        if (entry.name.endsWith(".js")) urls.add(new URL(entry.name).pathname);
      }
      const checked = [];
      for (const url of urls) {
        const bytes = await (await fetch(url)).arrayBuffer();
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
        let binary = "";
        for (const b of digest) binary += String.fromCharCode(b);
        const hash = "'sha256-" + btoa(binary) + "'";
        checked.push({ url, listed: scriptSrc.includes(hash) });
      }
      return { csp, checked };
    `);
    assert.equal(result.ok, true, JSON.stringify(result));
    const { csp, checked } = result.value;
    assert.match(csp, /^default-src 'self' ipc:; /);
    assert.match(csp, /object-src 'none'/);
    assert.ok(checked.length > 0, "the page names at least one script");
    for (const { url, listed } of checked) assert.ok(listed, `${url} is not in script-src`);
  });

  test("64 MiB cross the channel as raw bytes and as JSON", async () => {
    const result = await inPage(session, `
      const size = 64 * 1024 * 1024;
      const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, "0")).join("");
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
      const wantBody = hex(await crypto.subtle.digest("SHA-256", bytes));
      let t0 = performance.now();
      const response = await fetch("ipc://localhost/qn_test_echo", {
        method: "POST", body: bytes,
        headers: { "Content-Type": "application/octet-stream", "Qn-Args": encodeURIComponent("{}") } });
      const binary = await response.json();
      const binaryMs = performance.now() - t0;

      const text = "x".repeat(size - 16);
      const argsJson = JSON.stringify({ data: text });
      const wantArgs = hex(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(argsJson)));
      t0 = performance.now();
      const json = await window.__qnTest.invoke("qn_test_echo", { data: text });
      const jsonMs = performance.now() - t0;
      return { binary, binaryMs, wantBody, json, jsonMs, wantArgs, argsBytes: argsJson.length };
    `);
    assert.equal(result.ok, true, JSON.stringify(result).slice(0, 500));
    const r = result.value;
    assert.equal(r.binary.ok, true);
    assert.equal(r.binary.value.bodyBytes, 64 * 1024 * 1024);
    assert.equal(r.binary.value.bodySha256, r.wantBody);
    assert.equal(r.json.argsBytes, r.argsBytes);
    assert.equal(r.json.argsSha256, r.wantArgs);
    console.log(`channel: 64 MiB raw body ${r.binaryMs.toFixed(0)} ms, 64 MiB JSON arguments ${r.jsonMs.toFixed(0)} ms`);
  });
});
