// Benchmark of the manage area's planning views in the real window on a
// generated document of 10,000 tasks: the first paint of today, week, month,
// the Gantt (one month, then six), kanban and table when switched to (with the
// page's own work until the view is there, apart from the paint after it), and the
// time per pointer move while a block is dragged on the week grid and a bar on
// the Gantt (the move's own work, and until the next frame after it shows),
// beside what a one-letter change of the view's title costs the same way (the
// floor a move cannot go below), and kanban's longest column scrolled to its
// end (the cards it still draws there), and one edit of one task (its title,
// then its status) in the table, kanban and the Gantt until the page shows it
// and the frame after.
// It prints the figures and checks only that each step did its work: a
// figure, never failing on timing. `--spread` spreads the tasks over the
// board's columns (else all wait in one); `--only` runs some of the steps.
//
//   QN_PROGRAM=<program> node bench/manage-views-bench.js [--tasks 10000] [--rounds 3] [--moves 30] [--edits 10]
//     [--spread] [--only paints,week,gantt,board,edits]
import assert from "node:assert/strict";
import { pageValue } from "../lib/session.js";
import { benchOnDocument, FRAMES, median, option } from "./manageDoc.js";

const TASKS = option("--tasks", 10000);
const ROUNDS = option("--rounds", 3);
const MOVES = option("--moves", 30);
const EDITS = option("--edits", 10);
const SPREAD = process.argv.includes("--spread");
const STEPS = ["paints", "week", "gantt", "board", "edits"];
const ONLY = process.argv.includes("--only") ? process.argv[process.argv.indexOf("--only") + 1].split(",") : STEPS;
assert.ok(ONLY.every((s) => STEPS.includes(s)), `--only takes some of ${STEPS.join(",")}`);
// A step left out gives null.
const step = (name, run) => (ONLY.includes(name) ? run() : null);

// Views an edit is timed in: the command, a drawn task, and what shows its title and its status.
const EDIT_VIEWS = [
  ["table", "view_table", "[data-table-view] [data-task-id]", ".qm-table__title", "[data-status-chip]"],
  ["kanban", "view_board", "[data-board-view] [data-task-id]", ".qm-kcard__title", null],
  ["Gantt", "view_timeline", "[data-timeline-view] [data-gantt-bar]", ".qm-gantt__title", null],
];

// In the page: a yield that lets the pending tasks run (React's render among them) before the next check.
const SETTLE = `
  const channel = new MessageChannel();
  const yieldTask = () => new Promise((r) => {
    channel.port1.onmessage = () => r();
    channel.port2.postMessage(0);
  });
  const settle = async (check, what) => {
    const end = performance.now() + 10000;
    while (!check()) {
      if (performance.now() > end) throw new Error(what);
      await yieldTask();
    }
  };
  // One pointer move: its own work until the page shows it, and until the frame after.
  // The nodes a move changes: what the page redraws for it.
  let changes = 0;
  new MutationObserver((seen) => {
    changes += seen.length;
  }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  const timedMove = async (fire, changed, out) => {
    changes = 0;
    const started = performance.now();
    fire();
    await settle(changed, "a move did not show");
    out.work.push(performance.now() - started);
    await Promise.resolve();
    (out.changes ??= []).push(changes);
    await frame();
    out.frame.push(performance.now() - started);
  };
  // What any change costs in this view: one letter of its title, timed as a move is.
  const floor = async (title, moves) => {
    const text = title.textContent;
    const out = { work: [], frame: [] };
    for (let i = 0; i < moves; i += 1) await timedMove(() => (title.textContent = text + (i % 2 ? "" : ".")), () => true, out);
    title.textContent = text;
    return out.frame;
  };
`;

const VIEWS = [
  ["week", "view_week", "[data-week-view] [data-time-grid] [data-block]"],
  ["month", "view_month", "[data-month-view] [data-month-day]"],
  ["Gantt", "view_timeline", "[data-timeline-view] [data-gantt-bar]"],
  ["kanban", "view_board", "[data-board-view] [data-board-column]"],
  ["table", "view_table", "[data-table-view] [data-task-id]"],
  // The area opens on today: it comes last, so that its first figure is a switch too.
  ["today", "view_today", "[data-today-view]"],
];

benchOnDocument("manage-views-bench", TASKS, async (session) => {
  await pageValue(session, `${FRAMES}
    await until(() => !!document.querySelector("[data-today-view] [data-task-id]"), "the today view did not show");`);

  // Each round switches through every view; a view's figure runs from the command until the frame after it shows.
  const paints = await step("paints", () => pageValue(session, `${FRAMES}
    const [views, rounds] = arguments;
    const show = async (id, marker) => {
      const started = performance.now();
      window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id } }));
      await until(() => !!document.querySelector(marker), id + " did not show");
      const shown = performance.now() - started;
      await frame();
      return [performance.now() - started, shown];
    };
    // Per view: until the frame after it, and until the page had it (its own work, before the paint).
    const out = {};
    const keep = (name, [framed, shown]) => {
      const v = (out[name] ??= { frame: [], work: [] });
      v.frame.push(framed);
      v.work.push(shown);
    };
    for (let round = 0; round < rounds; round += 1) {
      for (const [name, id, marker] of views) {
        keep(name, await show(id, marker));
        if (id !== "view_timeline") continue;
        const started = performance.now();
        document.querySelector('[data-gantt-months="6"]').click();
        await until(() => Number(document.querySelector("[data-timeline-view]").dataset.timelineDays) > 150, "six months did not show");
        const shown = performance.now() - started;
        await frame();
        keep("Gantt 6 months", [performance.now() - started, shown]);
      }
    }
    // Pairs keep the views' order on the way out of the page.
    return Object.entries(out);`, VIEWS, ROUNDS));

  const week = await step("week", () => pageValue(session, `${FRAMES}${SETTLE}
    const moves = arguments[0];
    window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id: "view_week" } }));
    await until(() => !!document.querySelector("[data-time-grid] [data-block]"), "the week did not show");
    await frame();
    const inner = document.querySelector("[data-time-grid] .qm-grid__inner");
    // A block that starts before 19:00, so the moves below stay inside the day.
    const top = inner.getBoundingClientRect().top;
    const block = [...document.querySelectorAll("[data-time-grid] .qm-grid__block")].find((b) => b.getBoundingClientRect().top - top < 54 * 12);
    const box = block.getBoundingClientRect();
    const colW = (inner.getBoundingClientRect().width - 52) / 7;
    const x0 = box.left + box.width / 2;
    const y0 = box.top + box.height / 2;
    const fire = (el, type, x, y) => el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: 1, clientX: x, clientY: y }));
    const blocks = document.querySelectorAll("[data-time-grid] [data-block]").length;
    fire(block, "mousedown", x0, y0);
    const out = { work: [], frame: [] };
    const preview = () => document.querySelector("[data-time-grid] .qm-grid__preview");
    for (let i = 0; i < moves; i += 1) {
      // Every move lands on another minute, and every other one on the next day too.
      const x = x0 + (i % 2) * colW;
      const y = y0 + 9 * (1 + (i % 3));
      const was = preview()?.textContent + "|" + preview()?.parentElement?.dataset.gridDay;
      await timedMove(() => fire(inner, "mousemove", x, y), () => preview() !== null && preview().textContent + "|" + preview().parentElement.dataset.gridDay !== was, out);
    }
    fire(inner, "mouseup", x0, y0);
    return { ...out, blocks, floor: await floor(document.querySelector("[data-week-view] h2"), moves) };`, MOVES));

  const gantt = await step("gantt", () => pageValue(session, `${FRAMES}${SETTLE}
    const moves = arguments[0];
    window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id: "view_timeline" } }));
    await until(() => !!document.querySelector("[data-gantt-months='6']"), "the Gantt did not show");
    document.querySelector('[data-gantt-months="6"]').click();
    await until(() => Number(document.querySelector("[data-timeline-view]").dataset.timelineDays) > 150, "six months did not show");
    await frame();
    const view = document.querySelector("[data-timeline-view]");
    const dayW = document.querySelector("[data-gantt-chart]").getBoundingClientRect().width / Number(view.dataset.timelineDays);
    // A bar that starts inside the range, so each move shifts it.
    const bar = [...document.querySelectorAll("[data-gantt-bar]")].find((b) => Number(b.dataset.ganttBar.split(":")[0]) > 2);
    const id = bar.dataset.taskId;
    const box = bar.getBoundingClientRect();
    const x0 = box.left + Math.min(box.width / 2, dayW / 2);
    const y0 = box.top + box.height / 2;
    const fire = (el, type, x) => el.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: 1, isPrimary: true, clientX: x, clientY: y0 }));
    const bars = document.querySelectorAll("[data-gantt-bar]").length;
    fire(bar, "pointerdown", x0);
    const out = { work: [], frame: [] };
    const place = () => document.querySelector('[data-gantt-bar][data-task-id="' + id + '"]').dataset.ganttBar;
    for (let i = 0; i < moves; i += 1) {
      const was = place();
      await timedMove(() => fire(window, "pointermove", x0 + (1 + (i % 2)) * dayW), () => place() !== was, out);
    }
    fire(window, "pointerup", x0);
    // The same wait without a change: what a frame costs here anyway.
    const idle = [];
    for (let i = 0; i < moves; i += 1) {
      const started = performance.now();
      await frame();
      idle.push(performance.now() - started);
    }
    return { ...out, bars, idle, floor: await floor(document.querySelector("[data-timeline-view] h2"), moves) };`, MOVES));

  // The longest kanban column scrolled to its end in steps of a view: the cards it still draws there, and a step's frame.
  const board = await step("board", () => pageValue(session, `${FRAMES}
    const steps = arguments[0];
    window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id: "view_board" } }));
    await until(() => !!document.querySelector("[data-board-view] [data-board-column] [data-task-id]"), "the board did not show");
    await frame();
    const cols = [...document.querySelectorAll("[data-board-view] [data-board-column] [data-board-scroll]")];
    const col = cols.sort((a, b) => b.scrollHeight - a.scrollHeight)[0];
    const cards = Number(col.querySelector(".qm-group__count")?.textContent ?? 0);
    const drawn = () => col.querySelectorAll("[data-task-id]").length;
    const atTop = drawn();
    const frames = [];
    // What the steps change in the column, counted over all of them: a step's redraws are not all done by its second frame.
    let changes = 0;
    new MutationObserver((seen) => (changes += seen.length)).observe(col, { subtree: true, childList: true, attributes: true });
    let most = atTop;
    for (let i = 0; i < steps && col.scrollTop + col.clientHeight < col.scrollHeight - 1; i += 1) {
      const started = performance.now();
      col.scrollTop += col.clientHeight;
      await frame();
      await frame();
      frames.push(performance.now() - started);
      most = Math.max(most, drawn());
    }
    await frame();
    await Promise.resolve();
    return { cards, atTop, atEnd: drawn(), most, frames, changes: changes / frames.length, end: col.scrollTop + col.clientHeight >= col.scrollHeight - 1 };`, 400));

  // One edit of a task drawn in view, made as the area's operations make it (a new document with that one record replaced).
  const edits = await step("edits", () => pageValue(session, `${FRAMES}${SETTLE}
    const [views, rounds] = arguments;
    const store = window.__qnTest.store;
    const out = [];
    for (const [name, id, marker, titleOf, statusOf] of views) {
      window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id } }));
      await until(() => !!document.querySelector(marker), id + " did not show");
      await frame();
      const taskId = [...document.querySelectorAll(marker)][3].dataset.taskId;
      const drawn = () => document.querySelector(marker.split(" ")[0] + ' [data-task-id="' + taskId + '"]');
      const edit = async (patch, shown, list) => {
        const s = store.getState();
        const tasks = s.data.tasks.map((x) => (x.id === taskId ? { ...x, ...patch } : x));
        const t0 = performance.now();
        s.persist({ ...s.data, tasks });
        await settle(shown, name + ": the edit did not show");
        const work = performance.now() - t0;
        await frame();
        list.push([work, performance.now() - t0]);
      };
      const title = [];
      const status = [];
      for (let i = 0; i < rounds; i += 1) {
        const text = "Правка " + i;
        // The table sorts by title among equal dates: the row may leave the view, which shows the edit too.
        await edit({ title: text }, () => !drawn() || drawn().querySelector(titleOf)?.textContent.includes(text), title);
        const next = i % 2 ? "todo" : "doing";
        await edit({ status: next }, () => !drawn() || !statusOf || drawn().querySelector(statusOf)?.dataset.statusChip === next, status);
      }
      await store.settled?.();
      out.push([name, title, status]);
    }
    return out;`, EDIT_VIEWS, EDITS));

  if (week) assert.ok(week.blocks > 0, "the week has blocks");
  if (gantt) assert.ok(gantt.bars > 0, "the Gantt has bars");
  const ms = (v) => v.toFixed(v < 100 ? 1 : 0);
  const paintText = () =>
    paints
      .map(([name, { frame: list, work }]) => `${name} ${ms(list[0])} ms (later ${list.slice(1).map((v) => v.toFixed(0)).join("/") || "—"}; the page's own work ${work.map((v) => v.toFixed(0)).join("/")})`)
      .join(", ");
  const moveText = (name, m) =>
    `${name}: a move's own work median ${ms(median(m.work))} ms (worst ${ms(Math.max(...m.work))}), until the frame after it ${ms(median(m.frame))} ms (worst ${ms(Math.max(...m.frame))}), ` +
    `DOM changes per move median ${median(m.changes)} (most ${Math.max(...m.changes)})`;
  const editFig = (list, k) => {
    const v = list.map((x) => x[k]);
    return `${ms(median(v))} (worst ${ms(Math.max(...v))})`;
  };
  const editText = () =>
    edits.map(([name, title, status]) => `${name} title ${editFig(title, 0)} / ${editFig(title, 1)} ms, status ${editFig(status, 0)} / ${editFig(status, 1)} ms`).join("; ");
  const parts = [
    paints && `first paint after a switch: ${paintText()}`,
    week && moveText(`block drag on the week grid (${week.blocks} blocks)`, week),
    gantt && `${moveText(`bar drag on the 6-month Gantt (${gantt.bars} bars)`, gantt)}; one idle frame ${ms(median(gantt.idle))} ms`,
    week && gantt && `a one-letter change to the frame after it: week ${ms(median(week.floor))} ms (worst ${ms(Math.max(...week.floor))}), Gantt ${ms(median(gantt.floor))} ms (worst ${ms(Math.max(...gantt.floor))})`,
    board &&
      `kanban's longest column (${board.cards} cards) scrolled ${board.frames.length} views down${board.end ? " to its end" : ""}: cards drawn at the top ${board.atTop}, at the end ${board.atEnd}, at most ${board.most}, a step until its second frame median ${ms(median(board.frames))} ms (worst ${ms(Math.max(...board.frames))}), ` +
        `DOM changes per step ${board.changes.toFixed(1)}`,
    edits && `one edit of one task, until the page shows it / the frame after: ${editText()}`,
  ];
  console.log(`manage views, ${TASKS} tasks in the window${SPREAD ? " spread over the board's columns" : ", all in one board column"} — ${parts.filter(Boolean).join("; ")}; goal: every move and edit within one 16 ms frame`);
}, { spread: SPREAD });
