// Benchmark of the support section in the real window, against the support
// double: the section opened on an inbox of many requests (time to the drawn
// list) and one poll's rebuild (the inbox asked again, the threads rebuilt
// and the list drawn). A figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/support-bench.js [--tickets 300] [--messages 3000] [--rounds 5]
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { FRAMES, median, option, runInScratch } from "../lib/bench.js";
import { forgetAccountKey, storeAccountKey } from "../lib/review_double.js";
import { pageValue, programPath, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { until } from "../lib/x11.js";

const TICKETS = option("--tickets", 300);
const MESSAGES = option("--messages", 3000);
const ROUNDS = option("--rounds", 5);

function inbox() {
  const now = Math.floor(Date.now() / 1000);
  const items = [];
  for (let i = 0; i < MESSAGES; i++) {
    const ticket = 5000 + (i % TICKETS);
    const support = i % 3 === 1;
    items.push({
      ticket_id: ticket, id: 100000 + i, author: support ? "support" : "user",
      text: `Сообщение ${i}\nвторая строка обращения ${ticket}`, at: now - (MESSAGES - i) * 60,
      status: i % 17 === 0 ? "closed" : "", reactions: support ? { user: "👍" } : {},
      attachments: i % 5 === 0 ? [{ id: `f${i}`, name: `shot-${i}.png`, size: 1000 + i, mime: "image/png", inline_safe: true }] : [],
    });
  }
  return items;
}

async function startDouble(folder) {
  const child = spawn(path.join(path.dirname(programPath()), "qn_fake_support_service"), [folder, "200"], { stdio: ["pipe", "pipe", "inherit"] });
  const found = {};
  for await (const line of readline.createInterface({ input: child.stdout })) {
    const [key, ...rest] = line.split(" ");
    found[key] = rest.join(" ");
    if (found.host && found.ca) break;
  }
  return { child, host: found.host, ca: found.ca };
}

runInScratch("qn-support-bench-", async (scratch) => {
  writeFileSync(path.join(scratch, "support-inbox.json"), JSON.stringify(inbox()));
  const store = storageWith(path.join(scratch, "store"), {
    schemaVersion: 19, tasks: [], notes: [], settings: { wizardDone: true }, workspaces: { active: "manage", docs: { tabs: [], recent: [] } },
  });
  storeAccountKey("bench-support-key");
  const double = await startDouble(scratch);
  const program = await startProgram({ env: { ...store.env, QN_SERVICE_HOST: double.host, QN_SERVICE_CA: double.ca } });
  try {
    const { session } = program;
    await waitForBridge(session);
    await until(() => pageValue(session, "return !!window.__qnTest.support && !!window.__qnTest.store.getState().data;"), "the support state did not start", 60000);
    // The first load runs from the frame's mount, with everything else the start does; the
    // section is timed on the inbox already loaded, as a user opens it.
    const firstLoad = await pageValue(session, `
      const t0 = performance.now();
      while (!window.__qnTest.support.snapshot().loaded) await new Promise((r) => setTimeout(r, 20));
      return performance.now() - t0;`);
    const opened = await pageValue(
      session,
      `${FRAMES}
      const t0 = performance.now();
      window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: { cat: "support" } }));
      await until(() => document.querySelectorAll("[data-ticket-row]").length > 0, "no request rows");
      await frame();
      return { ms: performance.now() - t0, rows: document.querySelectorAll("[data-ticket-row]").length };`,
    );
    assert.ok(opened.rows > 0);
    const polls = [];
    for (let round = 0; round < ROUNDS; round++) {
      polls.push(await pageValue(
        session,
        `${FRAMES}
        const t0 = performance.now();
        const snap = await window.__qnTest.support.reload();
        if (snap.err) throw new Error(snap.err);
        await frame();
        return performance.now() - t0;`,
      ));
    }
    // The command alone, to tell the native side's share of a poll from the page's.
    const asked = [];
    for (let round = 0; round < ROUNDS; round++) {
      asked.push(await pageValue(session, `const t0 = performance.now(); await window.__qnTest.invoke("support_inbox", {}); return performance.now() - t0;`));
    }
    const threads = await pageValue(session, "return window.__qnTest.support.snapshot().threads.length;");
    assert.equal(threads, Math.min(TICKETS, MESSAGES));
    console.log(`first load at the start, waited for after the frame mounted: ${firstLoad.toFixed(0)} ms`);
    console.log(`support section on ${TICKETS} requests with ${MESSAGES} messages: opened to drawn rows ${opened.ms.toFixed(0)} ms (${opened.rows} rows)`);
    console.log(`one poll (inbox asked, threads rebuilt, list drawn): median ${median(polls).toFixed(1)} ms (${polls.map((v) => v.toFixed(0)).join("/")})`);
    console.log(`of which the inbox command alone: median ${median(asked).toFixed(1)} ms (${asked.map((v) => v.toFixed(0)).join("/")})`);
  } finally {
    await program.stop();
    double.child.stdin.end();
    double.child.kill("SIGTERM");
    forgetAccountKey();
  }
});
