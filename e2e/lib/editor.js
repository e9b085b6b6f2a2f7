// What the editor's end-to-end files share: the stored document of a task
// whose one empty edit page is open in the edit area, and the page calls
// they make of it.
import { mkdirSync } from "node:fs";
import { Origin } from "selenium-webdriver/lib/input.js";
import { pageValue, suiteProgram, waitForBridge } from "./session.js";
import { findWindow } from "./x11.js";

/** The stored document; `settings` joins the defaults. */
export function editorDoc(work, settings = {}) {
  return {
    schemaVersion: 19,
    tasks: [{ id: "k1", title: "Монтаж", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
    notes: [],
    media: [],
    // The external-backup question would sit over the editor's lower right.
    settings: { wizardDone: true, extBackupAsked: true, ...settings },
    workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
  };
}

/** Runs an edit of the montage entry on the working timeline, as the editor's test hook does. */
export const run = (s, name, ...args) => pageValue(s, `return window.__qnTest.editor.run(${JSON.stringify(name)}, ...${JSON.stringify(args)});`);
/** Turns engine switches on or off in the stored settings. */
export const engineSwitches = (s, patch) =>
  pageValue(s, `
      const st = window.__qnTest.store.getState();
      const f = st.data.settings.features ?? {};
      st.persist({ ...st.data, settings: { ...st.data.settings, features: { ...f, gpuEngine: { ...f.gpuEngine, ...arguments[0] } } } });
      return true;`, patch);
export const has = (s, css) => s.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);
export const click = (s, css) => s.executeScript(`document.querySelector(${JSON.stringify(css)}).click(); return true;`);

/**
 * Answers the format question an edit just raised (the question is asked as the edit commits and drawn a render
 * later, so a click right after the edit can miss it); nothing when none was asked.
 */
export async function answerFormat(s, until, answer = "keep") {
  if (!(await pageValue(s, "return window.__qnTest.editor.formatAsked();"))) return false;
  await until(() => has(s, `[data-fmt-answer='${answer}']`), "the format question did not show");
  await click(s, `[data-fmt-answer='${answer}']`);
  await until(async () => !(await pageValue(s, "return window.__qnTest.editor.formatAsked();")), "the format question was not answered");
  return true;
}

/** Starts the program on `store`, makes the empty editor's first composition and waits until `shown` is drawn. */
export async function startWithComposition(store, work, shown, until) {
  mkdirSync(work, { recursive: true });
  const program = await suiteProgram({ env: store.env });
  const s = program.session;
  await waitForBridge(s);
  await until(() => has(s, "[data-editor-no-comp]"), "the empty editor did not show");
  await run(s, "createComposition");
  await until(() => has(s, shown), `${shown} did not show`);
  return program;
}

/**
 * The program on `store` with a new composition whose sources are `files` (imported as the editor imports them),
 * its window, and the source id of a file by the start of its name.
 */
export async function startWithSources(store, files, until) {
  const program = await suiteProgram({ env: store.env });
  const s = program.session;
  await waitForBridge(s);
  const win = await findWindow(program.pid(), "QN Veduzade");
  await until(() => has(s, "[data-editor-no-comp]"), "the empty editor did not show");
  await run(s, "createComposition");
  await until(() => has(s, "[data-viewer]"), "the viewer did not show");
  await pageValue(s, `window.__qnTest.editor.importPaths(${JSON.stringify(files)}); return true;`);
  const sources = await until(async () => {
    const list = (await pageValue(s, "return window.__qnTest.editor.project();")).sources.filter((x) => x.kind === "media" && x.duration > 0);
    return list.length === files.length ? list : null;
  }, "the clips did not arrive as sources", 300000);
  return { program, s, win, src: (name) => sources.find((x) => x.name.startsWith(name)).id };
}

/** Commits the active composition with `fields` over its own. */
export const commitActive = (s, fields) =>
  pageValue(s, `const p = window.__qnTest.editor.project();
      return window.__qnTest.editor.commitProject({ ...p, timelines: p.timelines.map((x) => (x.id === p.activeId ? { ...x, ...arguments[0] } : x)) });`, fields);

/** Drags the fader of the mixer strip `strip` (a selector) by the pointer to past its top. */
export async function faderToTop(s, strip) {
  const fader = `${strip} [data-mixer-fader]`;
  // The mixer's group may be shorter than the mixer: its fader is scrolled into view.
  await s.executeScript(`document.querySelector(${JSON.stringify(fader)}).scrollIntoView({ block: "center" }); return true;`);
  const f = await s.executeScript(`const r = document.querySelector(${JSON.stringify(fader)}).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, top: r.top };`);
  const at = (x, y) => ({ origin: Origin.VIEWPORT, x: Math.round(x), y: Math.round(y) });
  let drag = s.actions().move(at(f.x, f.y)).press();
  for (let i = 1; i <= 5; i++) drag = drag.move(at(f.x, f.y - ((f.y - f.top) * i) / 5 - 20));
  await drag.release().perform();
}
