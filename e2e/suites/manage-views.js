// The week, table, someday, month, board and Gantt views of the manage area in the real window:
// drops and gestures on the week, a column width that survives a restart, capture and the plan
// switch, the month's day menu and its click into a week. The pointer and the keys go through the
// X server, as a user's do.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { pageValue, painted, soon, storageWith, stretched, suiteProgram, waitFor, waitForBridge } from "../lib/session.js";
import { findWindow, geometry, pointer, xdotool } from "../lib/x11.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-manage-views-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const pad = (n) => String(n).padStart(2, "0");
const localKey = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const inDays = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return localKey(d);
};

// A weekday of the shown month other than today, after it where the month allows:
// a weekend is off already, and its menu offers to make it a working day.
const workdayOfMonth = () => {
  const today = new Date();
  for (const step of [1, -1]) {
    for (let n = 1; n < 31; n++) {
      const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + step * n);
      if (d.getMonth() !== today.getMonth()) break;
      if (d.getDay() !== 0 && d.getDay() !== 6) return localKey(d);
    }
  }
  throw new Error("no weekday in this month");
};

// A three-day bar inside the current month for the Gantt.
const monthDay = (n) => {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(n)}`;
};

// The days of this week, Monday first, as the week view shows them.
const weekDay = (i, from = new Date()) => {
  const d = new Date(from.getFullYear(), from.getMonth(), from.getDate());
  d.setDate(d.getDate() - ((d.getDay() + 6) % 7) + i);
  return localKey(d);
};

const TASKS = [
  { id: "u", title: "Разметить кадры", estimate: 1.5 },
  { id: "s", title: "Созвон с монтажёром", slots: [{ id: "s1", date: weekDay(0), startMin: 600, endMin: 660 }] },
  { id: "g", title: "Съёмка клипа", date: monthDay(10), endDate: monthDay(12), deadline: monthDay(12), projectId: "p2" },
  { id: "a", title: "Смонтировать тизер", date: inDays(1), projectId: "p1", status: "doing" },
  { id: "b", title: "Купить лампочки", noPlan: true },
  { id: "c", title: "Отчёт клиенту", date: inDays(3), projectId: "p2", estimate: 2 },
  { id: "d", title: "Разобрать почту", done: true, deadline: inDays(-4) },
];

const store = (session, body) => pageValue(session, `const s = window.__qnTest.store.getState(); ${body}`);
const saved = (root) => JSON.parse(readFileSync(path.join(root, "kestrix.json"), "utf8"));
const showView = (session, id) =>
  session.executeScript("window.dispatchEvent(new CustomEvent('qn-run-command', { detail: { kind: 'view', id: arguments[0] } }));", id);
const shoot = async (session, name) => {
  const dir = process.env.QN_E2E_SHOTS;
  if (!dir) return;
  await painted(session);
  writeFileSync(path.join(dir, `${name}.png`), await session.takeScreenshot(), "base64");
};



const key = (...keys) => xdotool("key", "--clearmodifiers", ...keys);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function open(env) {
  const program = await suiteProgram({ env });
  await waitForBridge(program.session);
  await waitFor(program.session, async () => (await program.session.findElements(By.css("[data-manage-area]"))).length === 1, "no manage area");
  return program;
}

describe("manage views", { timeout: stretched(600000) }, () => {
  let program;
  let made;
  // The window's client area on the screen: the page's (0, 0).
  let win;
  const locate = async () => {
    win = geometry(await findWindow(program.pid(), "^QN Veduzade$"));
  };
  /** The screen point at (fx, fy) of the first element `css` names, once there is one. */
  const on = (css, fx = 0.5, fy = 0.5) =>
    waitFor(program.session, () => program.session.executeScript(`const e = document.querySelector(arguments[0]); if (!e) return null;
      const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0 ? { x: r.left + r.width * arguments[1], y: r.top + r.height * arguments[2] } : null;`, css, fx, fy), `no ${css} shown`)
      .then((p) => ({ x: win.x + p.x, y: win.y + p.y }));
  /** The screen point of a day column of the week's grid at a minute (07:00 at the grid's top, 54 px an hour), scrolled into view. */
  const gridAt = async (day, min) => {
    const p = await program.session.executeScript(`const [day, min] = arguments;
      const grid = document.querySelector("[data-time-grid]");
      const inner = grid.querySelector(".qm-grid__inner");
      const y = () => inner.getBoundingClientRect().top + ((min - 420) / 60) * 54;
      const view = grid.getBoundingClientRect();
      if (y() < view.top + 20 || y() > view.bottom - 20) grid.scrollTop += y() - (view.top + view.height / 2);
      const col = document.querySelector('[data-grid-day="' + day + '"]').getBoundingClientRect();
      return { x: col.left + col.width / 2, y: y(), inView: y() >= view.top && y() <= view.bottom };`, day, min);
    assert.ok(p.inView, `${day} ${min} cannot be brought into the grid's view`);
    return { x: win.x + p.x, y: win.y + p.y };
  };
  /** A press at `from`, a drag to `to` and the release there, with `keys` held throughout; nothing stays held when it fails. */
  const drag = async (from, to, keys = []) => {
    const down = [];
    try {
      for (const k of keys) {
        xdotool("keydown", k);
        down.push(k);
      }
      await pointer.drag(from.x, from.y, to.x - from.x, to.y - from.y);
    } catch (error) {
      pointer.up();
      throw error;
    } finally {
      for (const k of down.reverse()) xdotool("keyup", k);
    }
  };
  /**
   * A drag and drop of the page's own: pressed at `from`, moved onto `to`, and let go only once `over()` shows
   * the drop target taking the drag, the pointer moving a pixel to and fro meanwhile; the window's drag and drop
   * goes back and forth between the program's processes, which a busy machine can hold up for seconds.
   */
  const dropDrag = async (from, to, over) => {
    pointer.moveTo(from.x, from.y);
    await sleep(50);
    pointer.down();
    try {
      for (let i = 1; i <= 8; i += 1) {
        pointer.moveTo(from.x + ((to.x - from.x) * i) / 8, from.y + ((to.y - from.y) * i) / 8);
        await sleep(40);
      }
      let n = 0;
      await waitFor(program.session, async () => {
        pointer.moveTo(to.x + (n++ % 2), to.y);
        return over();
      }, "the drop target does not show the drag over it");
    } finally {
      pointer.up();
    }
  };
  // What a failed case left (a held key, a window, a picker or a menu over the view) does not reach the next.
  const leftOpen = () => program.session.executeScript("return !!document.querySelector('[data-object-window], [data-task-picker], [data-area-menu]');");
  afterEach(async () => {
    if (!program) return;
    for (const k of ["Alt_L", "Control_L", "Shift_L"]) xdotool("keyup", k);
    for (let n = 0; n < 3 && (await leftOpen().catch(() => false)); n++) {
      key("Escape");
      await soon(async () => !(await leftOpen()), 5000);
    }
  });

  before(async () => {
    made = storageWith(path.join(scratch, "views"), {
      schemaVersion: 19,
      tasks: TASKS,
      projects: [{ id: "p1", name: "TORVE", color: "#5FB3A1" }, { id: "p2", name: "Клип", color: "#7A8FD4" }],
      people: [],
      notes: [],
      settings: { wizardDone: true },
      workspaces: { active: "manage" },
    });
    program = await open(made.env);
    await locate();
  });
  after(async () => {
    await program?.stop();
  });

  test("a Gantt bar dragged two days later moves its dates", async () => {
    const { session } = program;
    await showView(session, "view_timeline");
    const bar = '[data-timeline-view] [data-task-id="g"]';
    const from = await on(bar);
    await shoot(session, "gantt");
    const dayW = await session.executeScript("const c = document.querySelector('[data-gantt-chart]'); return c.getBoundingClientRect().width / Number(document.querySelector('[data-timeline-view]').dataset.timelineDays);");
    await drag(from, { x: from.x + Math.round(2 * dayW), y: from.y });
    await waitFor(session, async () => store(session,
      `const x = s.data.tasks.find((t) => t.id === 'g'); return x.date === '${monthDay(12)}' && x.endDate === '${monthDay(14)}' && x.deadline === '${monthDay(14)}';`),
      "the bar kept its dates");
  });

  test("an undated card dropped on Wednesday is dated Wednesday", async () => {
    const { session } = program;
    await showView(session, "view_week");
    const from = await on('[data-week-unplanned] [data-unplanned="u"]');
    assert.equal(await session.findElement(By.css("[data-week-view]")).getAttribute("data-week"), weekDay(0));
    await shoot(session, "week");
    // Onto Wednesday's cell of the all-day band, whose + button is its only mark.
    const cell = `[data-week-allday] > :has(> [data-week-add="${weekDay(2)}"])`;
    await dropDrag(from, await on(cell), () => session.executeScript("return document.querySelector(arguments[0])?.classList.contains('qm-week__cell--over');", cell));
    await waitFor(session, async () => store(session, `return s.data.tasks.find((t) => t.id === 'u').date === '${weekDay(2)}';`), "the card stayed undated");
    await waitFor(session, async () => (await session.findElements(By.css('[data-week-allday] [data-allday="u"]'))).length === 1, "no band bar for the card");
  });

  /** The week view, its time grid drawn. */
  const showWeek = async () => {
    await showView(program.session, "view_week");
    await on("[data-time-grid] [data-grid-day]");
  };

  test("a range drawn on Wednesday and «Новая задача» make a task with that slot", async () => {
    const { session } = program;
    await showWeek();
    await drag(await gridAt(weekDay(2), 780), await gridAt(weekDay(2), 870));
    const make = "[data-task-picker] [data-range-new]";
    const at = await on(make);
    assert.equal(await session.executeScript("return document.querySelector(arguments[0]).textContent;", make), "Новая задача");
    await pointer.clickAt(at);
    await waitFor(session, async () => store(session,
      `return s.data.tasks.some((t) => t.estimate === 1.5 && (t.slots || []).some((x) => x.date === '${weekDay(2)}' && x.startMin === 780 && x.endMin === 870));`),
      "no task with the drawn slot");
    // The new task opens in its window; Escape closes it.
    await waitFor(session, async () => (await session.findElements(By.css("[data-object-window=task]"))).length === 1, "the new task did not open");
    key("Escape");
    await waitFor(session, async () => (await session.findElements(By.css("[data-object-window]"))).length === 0, "the window stayed open");
  });

  test("an Alt-dragged slot is a copy that Mod+Z takes back alone", async () => {
    const { session } = program;
    await showWeek();
    const others = () => store(session, "return JSON.stringify(s.data.tasks.filter((t) => t.id !== 's'));");
    const othersBefore = await others();
    // Grabbed half an hour into its hour, let go on Tuesday at 14:30: the copy runs 14:00–15:00.
    await drag(await gridAt(weekDay(0), 630), await gridAt(weekDay(1), 870), ["Alt_L"]);
    await waitFor(session, async () => store(session, `const sl = s.data.tasks.find((t) => t.id === 's').slots;
      return sl.length === 2 && sl.some((x) => x.id === 's1' && x.date === '${weekDay(0)}' && x.startMin === 600 && x.endMin === 660)
        && sl.some((x) => x.date === '${weekDay(1)}' && x.startMin === 840 && x.endMin === 900);`), "no copied slot on Tuesday");
    key("ctrl+z");
    await waitFor(session, async () => store(session, `const sl = s.data.tasks.find((t) => t.id === 's').slots;
      return sl.length === 1 && sl[0].id === 's1' && sl[0].date === '${weekDay(0)}';`), "the copy was not undone");
    // Only the copy went back: the tasks made and moved before it stay as they were.
    assert.equal(await others(), othersBefore);
  });

  test("a table column dragged narrower keeps its width after a restart", async () => {
    let { session } = program;
    await showView(session, "view_table");
    const grip = await on("[data-table-grip=title]");
    await shoot(session, "table");
    await drag(grip, { x: grip.x - 150, y: grip.y });
    await waitFor(session, async () => saved(made.root).settings.ui?.tableCols?.title === 170, "the width was not saved");
    await program.stop({ end: true });
    program = await open(made.env);
    await locate();
    session = program.session;
    await showView(session, "view_table");
    await waitFor(session, async () => (await session.findElement(By.css("[data-table-col=title]")).getAttribute("data-table-width")) === "170",
      "the width was lost");
  });

  test("the someday list captures an unplanned item and its switch lets the planner date it", async () => {
    const { session } = program;
    await showView(session, "view_inbox");
    const capture = "[data-someday-capture]";
    await pointer.clickAt(await on(capture));
    await waitFor(session, () => session.executeScript("return document.activeElement === document.querySelector(arguments[0]);", capture), "the click did not focus the capture field");
    // Typed through WebDriver: xdotool drops Cyrillic letters on Xvfb.
    await session.findElement(By.css(capture)).sendKeys("Выкинуть мусор");
    await waitFor(session, () => session.executeScript("return document.querySelector(arguments[0]).value === 'Выкинуть мусор';", capture), "the field does not hold the text");
    key("Return");
    await waitFor(session, async () => store(session, "const x = s.data.tasks.find((t) => t.title === 'Выкинуть мусор'); return !!x && x.noPlan === true && x.estimate === 0.5;"),
      "no captured task");
    const id = await store(session, "return s.data.tasks.find((t) => t.title === 'Выкинуть мусор').id;");
    const flip = `[data-someday-view] [data-task-id="${id}"] [data-plan-switch]`;
    const at = await on(flip);
    assert.equal(await session.executeScript("return document.querySelector(arguments[0]).textContent;", flip), "не планировать");
    await pointer.clickAt(at);
    await waitFor(session, async () => store(session, `return s.data.tasks.find((t) => t.id === '${id}').noPlan === false;`), "the switch did not flip");
    await waitFor(session, () => session.executeScript("return document.querySelector('[data-someday-done] summary')?.textContent === 'Сделано · 1';"), "the done list does not count one");
    await shoot(session, "someday");
  });

  test("the month view's day menu makes a day off", async () => {
    const { session } = program;
    await showView(session, "view_month");
    const day = workdayOfMonth();
    const cell = await on(`[data-month-day="${day}"]`);
    await shoot(session, "month");
    await pointer.clickAt(cell, 3);
    const entry = await waitFor(session, () => session.executeScript(`const e = [...document.querySelectorAll("[data-area-menu] *")].filter((x) => x.textContent === "Сделать выходным").pop();
      if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`), "no day menu");
    await pointer.clickAt({ x: win.x + entry.x, y: win.y + entry.y });
    await waitFor(session, async () => store(session, `return s.data.settings.dayOverrides['${day}']?.hours === 0;`), "the day stayed a working day");
    await waitFor(session, async () => (await session.findElement(By.css(`[data-month-day="${day}"]`)).getAttribute("data-day-off")) !== null, "the cell is not off");
  });

  test("a kanban card dropped on another column changes its status", async () => {
    const { session } = program;
    await showView(session, "view_board");
    const from = await on('[data-board-column=doing] [data-task-id="a"]');
    await shoot(session, "board");
    await dropDrag(from, await on("[data-board-column=done]", 0.5, 0.3), () => session.executeScript("return document.querySelector('[data-board-column=done]').style.borderColor !== '';"));
    await waitFor(session, async () => store(session, "const x = s.data.tasks.find((t) => t.id === 'a'); return x.done === true && x.status === 'done';"),
      "the card kept its status");
  });

  test("a click on a month day opens that day's week", async () => {
    const { session } = program;
    await showView(session, "view_month");
    // A day of the shown month three weeks away from today's week.
    const day = monthDay(new Date().getDate() > 15 ? 3 : 25);
    await pointer.clickAt(await on(`[data-month-day="${day}"]`));
    await waitFor(session, async () => (await session.findElement(By.css("[data-week-view]")).getAttribute("data-week")) === weekDay(0, new Date(`${day}T12:00`)),
      "the day's week did not open");
  });
});
