// The week, table, someday, month, board and Gantt views of the manage area in the real window:
// drops and gestures on the week, a column width that survives a restart, capture and the plan
// switch, the month's day menu and its click into a week.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { pageValue, painted, storageWith, suiteProgram, waitForBridge } from "../lib/session.js";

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

// The grid's gestures are mouse events on its own element: the page dispatches them, at the
// pointer place of a day column and a minute (07:00 at the top, 54 px an hour).
const gridGesture = (session, press, points, alt = false) =>
  session.executeScript(`
    const [press, points, alt] = arguments;
    const inner = document.querySelector("[data-time-grid] .qm-grid__inner");
    const top = inner.getBoundingClientRect().top;
    const at = (p) => {
      const col = document.querySelector('[data-grid-day="' + p.day + '"]').getBoundingClientRect();
      return { clientX: col.left + col.width / 2, clientY: top + ((p.min - 420) / 60) * 54 };
    };
    const fire = (el, type, p, more = {}) =>
      el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...at(p), ...more }));
    const start = press.block ? document.querySelector(press.block) : document.querySelector('[data-grid-day="' + press.day + '"]');
    fire(start, "mousedown", press);
    for (const p of points) fire(inner, "mousemove", p, { buttons: 1 });
    fire(inner, "mouseup", points[points.length - 1], { altKey: alt });`, press, points, alt);

async function waitFor(session, check, what, timeoutMs = 10000) {
  await session.wait(async () => { try { return await check(); } catch { return false; } }, timeoutMs, what);
}

async function open(env) {
  const program = await suiteProgram({ env });
  await waitForBridge(program.session);
  await waitFor(program.session, async () => (await program.session.findElements(By.css("[data-manage-area]"))).length === 1, "no manage area", 30000);
  return program;
}

describe("manage views", { timeout: 300000 }, () => {
  let program;
  let made;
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
  });
  after(async () => {
    await program?.stop();
  });

  // The pointer drags come first: after the clicks and the context click of the later tests WebKit's
  // automation stopped delivering their moves in the same window.
  test("a Gantt bar dragged two days later moves its dates", async () => {
    const { session } = program;
    await showView(session, "view_timeline");
    const bar = await session.wait(async () => (await session.findElements(By.css('[data-timeline-view] [data-task-id="g"]')))[0], 5000, "no Gantt");
    await shoot(session, "gantt");
    const dayW = await session.executeScript("const c = document.querySelector('[data-gantt-chart]'); return c.getBoundingClientRect().width / Number(document.querySelector('[data-timeline-view]').dataset.timelineDays);");
    await session.actions().move({ origin: bar }).press().move({ origin: bar, x: Math.round(2 * dayW), y: 0 }).release().perform();
    await waitFor(session, async () => store(session,
      `const x = s.data.tasks.find((t) => t.id === 'g'); return x.date === '${monthDay(12)}' && x.endDate === '${monthDay(14)}' && x.deadline === '${monthDay(14)}';`),
      "the bar kept its dates");
  });

  test("an undated card dropped on Wednesday is dated Wednesday", async () => {
    const { session } = program;
    await showView(session, "view_week");
    await session.wait(async () => (await session.findElements(By.css('[data-week-unplanned] [data-unplanned="u"]'))).length === 1, 5000, "no week view");
    assert.equal(await session.findElement(By.css("[data-week-view]")).getAttribute("data-week"), weekDay(0));
    await shoot(session, "week");
    // WebKit's automation starts no native drag: the page dispatches the drag's events itself.
    await session.executeScript(`
      const dt = new DataTransfer();
      const card = document.querySelector('[data-unplanned="u"]');
      const cell = document.querySelector('[data-week-add="${weekDay(2)}"]').parentElement;
      card.dispatchEvent(new DragEvent("dragstart", { bubbles: true, cancelable: true, dataTransfer: dt }));
      cell.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: dt }));
      cell.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: dt }));
      card.dispatchEvent(new DragEvent("dragend", { bubbles: true, dataTransfer: dt }));`);
    await waitFor(session, async () => store(session, `return s.data.tasks.find((t) => t.id === 'u').date === '${weekDay(2)}';`), "the card stayed undated");
    await waitFor(session, async () => (await session.findElements(By.css('[data-week-allday] [data-allday="u"]'))).length === 1, "no band bar for the card");
  });

  test("a range drawn on Wednesday and «Новая задача» make a task with that slot", async () => {
    const { session } = program;
    await gridGesture(session, { day: weekDay(2), min: 780 }, [{ day: weekDay(2), min: 830 }, { day: weekDay(2), min: 870 }]);
    const make = await session.wait(async () => (await session.findElements(By.css("[data-task-picker] [data-range-new]")))[0], 5000, "no range pick");
    assert.equal(await make.getText(), "Новая задача");
    await make.click();
    await waitFor(session, async () => store(session,
      `return s.data.tasks.some((t) => t.estimate === 1.5 && (t.slots || []).some((x) => x.date === '${weekDay(2)}' && x.startMin === 780 && x.endMin === 870));`),
      "no task with the drawn slot");
    // The new task opens in its window; Escape closes it.
    await session.wait(async () => (await session.findElements(By.css("[data-object-window=task]"))).length === 1, 5000, "the new task did not open");
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(session, async () => (await session.findElements(By.css("[data-object-window]"))).length === 0, "the window stayed open");
  });

  test("an Alt-dragged slot is a copy that Mod+Z takes back alone", async () => {
    const { session } = program;
    const tasksBefore = await store(session, "return s.data.tasks.length;");
    await gridGesture(session, { block: '[data-time-grid] [data-slot="s1"]', day: weekDay(0), min: 630 },
      [{ day: weekDay(1), min: 720 }, { day: weekDay(1), min: 870 }], true);
    await waitFor(session, async () => store(session, `const sl = s.data.tasks.find((t) => t.id === 's').slots;
      return sl.length === 2 && sl.some((x) => x.id === 's1' && x.date === '${weekDay(0)}' && x.startMin === 600 && x.endMin === 660)
        && sl.some((x) => x.date === '${weekDay(1)}' && x.startMin === 840 && x.endMin === 900);`), "no copied slot on Tuesday");
    await session.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
    await waitFor(session, async () => store(session, `const sl = s.data.tasks.find((t) => t.id === 's').slots;
      return sl.length === 1 && sl[0].id === 's1' && sl[0].date === '${weekDay(0)}';`), "the copy was not undone");
    // Only the copy went back: the drawn task and the dropped card stay.
    assert.equal(await store(session, "return s.data.tasks.length;"), tasksBefore);
    assert.equal(await store(session, "return s.data.tasks.find((t) => t.id === 'u').date;"), weekDay(2));
  });

  test("a table column dragged narrower keeps its width after a restart", async () => {
    let { session } = program;
    await showView(session, "view_table");
    const grip = await session.wait(async () => (await session.findElements(By.css("[data-table-grip=title]")))[0], 5000, "no table");
    await shoot(session, "table");
    await session.actions().move({ origin: grip }).press().move({ origin: grip, x: -150, y: 0 }).release().perform();
    await waitFor(session, async () => saved(made.root).settings.ui?.tableCols?.title === 170, "the width was not saved");
    await program.stop({ end: true });
    program = await open(made.env);
    session = program.session;
    await showView(session, "view_table");
    await waitFor(session, async () => (await session.findElement(By.css("[data-table-col=title]")).getAttribute("data-table-width")) === "170",
      "the width was lost");
  });
  test("the someday list captures an unplanned item and its switch lets the planner date it", async () => {
    const { session } = program;
    await showView(session, "view_inbox");
    const field = await session.wait(async () => (await session.findElements(By.css("[data-someday-capture]")))[0], 5000, "no someday view");
    await field.sendKeys("Выкинуть мусор", Key.ENTER);
    await waitFor(session, async () => store(session, "const x = s.data.tasks.find((t) => t.title === 'Выкинуть мусор'); return !!x && x.noPlan === true && x.estimate === 0.5;"),
      "no captured task");
    const id = await store(session, "return s.data.tasks.find((t) => t.title === 'Выкинуть мусор').id;");
    const flip = await session.findElement(By.css(`[data-someday-view] [data-task-id="${id}"] [data-plan-switch]`));
    assert.equal(await flip.getText(), "не планировать");
    await flip.click();
    await waitFor(session, async () => store(session, `return s.data.tasks.find((t) => t.id === '${id}').noPlan === false;`), "the switch did not flip");
    assert.equal(await session.findElement(By.css("[data-someday-done] summary")).getText(), "Сделано · 1");
    await shoot(session, "someday");
  });

  test("the month view's day menu makes a day off", async () => {
    const { session } = program;
    await showView(session, "view_month");
    const day = workdayOfMonth();
    const cell = await session.wait(async () => (await session.findElements(By.css(`[data-month-day="${day}"]`)))[0], 5000, "no month view");
    await shoot(session, "month");
    // WebKit's automation ends a right press with a left release and a click, which would open the
    // day's week; the page gets what a real right click gives: the context-menu event alone.
    await session.executeScript(`const r = arguments[0].getBoundingClientRect();
      arguments[0].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2 }));`, cell);
    const item = await session.wait(async () => (await session.findElements(By.xpath("//*[@data-area-menu]//*[text()='Сделать выходным']")))[0], 15000, "no day menu");
    await item.click();
    await waitFor(session, async () => store(session, `return s.data.settings.dayOverrides['${day}']?.hours === 0;`), "the day stayed a working day");
    await waitFor(session, async () => (await session.findElement(By.css(`[data-month-day="${day}"]`)).getAttribute("data-day-off")) !== null, "the cell is not off");
  });

  test("a kanban card dropped on another column changes its status", async () => {
    const { session } = program;
    await showView(session, "view_board");
    await session.wait(async () => (await session.findElements(By.css('[data-board-column=doing] [data-task-id="a"]'))).length === 1, 5000, "no board");
    await shoot(session, "board");
    // WebKit's automation starts no native drag: the page dispatches the drag's events itself.
    await session.executeScript(`
      const dt = new DataTransfer();
      const card = document.querySelector('[data-board-view] [data-task-id="a"]');
      const column = document.querySelector('[data-board-column=done]');
      card.dispatchEvent(new DragEvent("dragstart", { bubbles: true, cancelable: true, dataTransfer: dt }));
      column.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: dt }));
      column.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: dt }));
      card.dispatchEvent(new DragEvent("dragend", { bubbles: true, dataTransfer: dt }));`);
    await waitFor(session, async () => store(session, "const x = s.data.tasks.find((t) => t.id === 'a'); return x.done === true && x.status === 'done';"),
      "the card kept its status");
  });

  test("a click on a month day opens that day's week", async () => {
    const { session } = program;
    await showView(session, "view_month");
    // A day of the shown month three weeks away from today's week.
    const day = monthDay(new Date().getDate() > 15 ? 3 : 25);
    const cell = await session.wait(async () => (await session.findElements(By.css(`[data-month-day="${day}"]`)))[0], 5000, "no month view");
    await cell.click();
    await waitFor(session, async () => (await session.findElement(By.css("[data-week-view]")).getAttribute("data-week")) === weekDay(0, new Date(`${day}T12:00`)),
      "the day's week did not open");
  });
});
