// One export through the editor's export dialog (Mod+M), answered with the
// route it took, the file, the note of a route not taken and any error; an
// earlier file of the same name is replaced when the dialog asks. And the
// ffmpeg and ffprobe runs the program starts meanwhile, for a look at what an
// export ran.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { until } from "./x11.js";

const attr = (s, css, name) => s.executeScript(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null;`);
const has = (s, css) => s.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);
const textOf = (s, css) => s.executeScript(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null;`);

/** `fields` sets the dialog's choices first, by field name (for example { codec: "png" }). */
export async function exportThroughDialog(session, timeoutMs = 600000, fields = {}) {
  await session.actions().keyDown(Key.CONTROL).sendKeys("m").keyUp(Key.CONTROL).perform();
  await until(() => has(session, "[data-deliver='idle']"), "Mod+M did not open the export dialog", 60000);
  for (const [field, value] of Object.entries(fields)) {
    const set = await session.executeScript(
      `const s = document.querySelector("[data-deliver-field='" + arguments[0] + "']");
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, arguments[1]);
       s.dispatchEvent(new Event("change", { bubbles: true })); return s.value;`,
      field,
      value,
    );
    if (set !== value) throw new Error(`the export dialog did not take ${field} = ${value}`);
  }
  await until(async () => (await attr(session, "[data-deliver-start]", "disabled")) === null, "the start button stayed disabled", 60000);
  const started = Date.now();
  await session.executeScript("document.querySelector('[data-deliver-start]').click(); return true;");
  // An earlier file of the same name is replaced when the dialog asks.
  await until(() => has(session, "[data-deliver='running'], [data-deliver='done'], [data-deliver='failed'], .qn-confirm__box"), "the export did not start", 60000);
  if (await has(session, ".qn-confirm__box")) {
    await session.executeScript("document.querySelector('.qn-confirm__ok').click(); return true;");
    await until(async () => !(await has(session, ".qn-confirm__box")), "the replace question did not close", 60000);
  }
  await until(() => has(session, "[data-deliver='done'], [data-deliver='failed']"), "the export did not end", timeoutMs);
  const out = {
    ms: Date.now() - started,
    route: await attr(session, "[data-deliver-path]", "data-deliver-route"),
    file: await attr(session, "[data-deliver-path]", "data-deliver-path"),
    note: await textOf(session, "[data-deliver-gpu-note]"),
    error: await textOf(session, "[data-deliver-error]"),
  };
  await session.executeScript("document.querySelector('[data-deliver-close]').click(); return true;");
  await until(async () => !(await has(session, "[data-deliver]")), "the export dialog did not close", 60000);
  return out;
}

/**
 * Every ffmpeg and ffprobe the program `pid` starts while `body` runs, with its arguments, when it was first and
 * last seen (ms after the start) and the processor time it used; the program and its other children (the web
 * view's processes) apart, with the processor time they used meanwhile. `onStart` gets the arguments of each
 * process when it is first seen, while the files it reads are still there.
 */
export async function childRunsDuring(pid, body, onStart = () => undefined) {
  const seen = new Map();
  const t0 = Date.now();
  const children = () => {
    const now = Date.now() - t0;
    for (const entry of readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const parent = Number(fields[1]);
        if (parent !== pid && Number(entry) !== pid) continue;
        const args = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0").filter(Boolean);
        // Processor time in clock ticks (user + system), 100 a second here.
        const ticks = Number(fields[11]) + Number(fields[12]);
        const key = `${entry} ${args.join("\0")}`;
        if (!seen.has(key)) onStart(args);
        const run = seen.get(key) ?? { args, from: now, to: now, ticks0: ticks, ticks };
        run.to = now;
        run.ticks = ticks;
        seen.set(key, run);
      } catch {
        // Gone between the listing and the read.
      }
    }
  };
  const timer = setInterval(children, 10);
  try {
    const result = await body();
    children();
    const all = [...seen.values()];
    const tool = (r) => ["ffmpeg", "ffprobe"].includes(path.basename(r.args[0] ?? ""));
    const cpu = (r, own) => (r.ticks - (own ? 0 : r.ticks0)) / 100;
    return {
      result,
      runs: all.filter(tool).map((r) => ({ ...r, cpu: cpu(r, true) })),
      others: all.filter((r) => !tool(r)).map((r) => ({ ...r, cpu: cpu(r, false) })),
    };
  } finally {
    clearInterval(timer);
  }
}

/** The milliseconds a run of `program` takes, as a user types it; a failed run throws. */
export function timedRun(program, args) {
  const started = Date.now();
  const ran = spawnSync(program, args, { stdio: "ignore", timeout: 600000 });
  if (ran.status !== 0) throw new Error(`${program} ${args.join(" ")} failed: ${ran.error?.message ?? `exit ${ran.status}`}`);
  return Date.now() - started;
}
