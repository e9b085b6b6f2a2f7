import { describe, expect, it } from "vitest";
import { defaultDocument, isNewerDocument } from "./defaults";
import { normalizeDocument } from "./normalize";
import type { Rec } from "./types";

const norm = (v: unknown) => normalizeDocument(v);

describe("normalizeDocument", () => {
  it.each([null, "x", 5, []])("gives the fresh default document for %j", (v) => {
    const doc = norm(v);
    expect(doc).toEqual(defaultDocument());
    expect(doc.settings.wizardDone).toBe(false);
  });

  it("treats a stored document without wizardDone as set up, and keeps a stored false", () => {
    expect(norm({}).settings.wizardDone).toBe(true);
    expect(norm({ settings: { wizardDone: false } }).settings.wizardDone).toBe(false);
  });

  it.each<[string, unknown, number]>([
    ["an object of records", { a: { id: "a" }, b: 5 }, 1],
    ["a list with junk", [{ id: "a" }, null, "s", [1]], 1],
    ["a number", 7, 0],
  ])("repairs tasks stored as %s", (_, tasks, n) => {
    expect(norm({ tasks }).tasks).toHaveLength(n);
  });

  it("resets wrong field shapes and keeps unknown fields and keys", () => {
    const doc = norm({
      custom: { keep: 1 },
      tasks: [{ id: "t", perDay: [1], deps: { a: "x" }, log: 3, workDays: "mon", mine: 1 }],
      settings: { dayOverrides: 3, downloadDir: "/x", aiProvider: "p", myKey: 2 },
    });
    const task = doc.tasks[0]!;
    expect([task.perDay, task.deps, task.log, task.workDays, task.mine]).toEqual([{}, ["x"], [], null, 1]);
    expect(doc.custom).toEqual({ keep: 1 });
    expect(doc.settings.dayOverrides).toEqual({});
    expect(doc.settings.myKey).toBe(2);
    expect("downloadDir" in doc.settings || "aiProvider" in doc.settings).toBe(false);
    expect(doc.schemaVersion).toBe(19);
  });

  it("keeps sections it has no rules for exactly as stored", () => {
    const reviews = [{ id: "r", versions: [{ x: 1 }] }];
    const assistant = { chats: [{ id: "c" }], other: true };
    const doc = norm({ units: [{ id: "u", weird: { deep: [1, 2] } }], reviews, assistant, elementSets: [{ a: 1 }] });
    expect([doc.reviews, doc.assistant, doc.elementSets]).toEqual([reviews, assistant, [{ a: 1 }]]);
    // Units pass their own rule, which carries members it does not know.
    expect(doc.units[0]).toMatchObject({ id: "u", weird: { deep: [1, 2] }, asleep: false, layout: "areas" });
  });

  it("orders views: known ids once in stored order, then the missing defaults", () => {
    const views = norm({ settings: { views: [{ id: "week" }, { id: "week", visible: false }, { id: "x" }] } }).settings
      .views;
    expect(views.map((v) => v.id)).toEqual(["week", "today", "month", "timeline", "board", "table", "notes", "inbox"]);
    expect(views.find((v) => v.id === "timeline")!.visible).toBe(false);
  });

  it.each<[string, unknown, Array<Partial<Rec>>]>([
    [
      "appends todo and done, migrates old colours and translated labels",
      [{ id: "doing", label: "В работе", color: "#f2a33c" }, { id: "review", color: "#7A8FD4" }],
      [
        { id: "doing", label: "status.doing", color: "#4C8DFF", hidden: false },
        { id: "review", color: "#F2A33C", hidden: false },
        { id: "todo" },
        { id: "done" },
      ],
    ],
    ["gives the defaults for an empty list", [], [{ id: "todo" }, { id: "doing" }, { id: "review" }, { id: "changes" }, { id: "done" }]],
    ["keeps a user's own status", [{ id: "mine", label: "Моё", hidden: true }, { id: "done" }, { id: "todo" }], [{ id: "mine", hidden: true }, { id: "done" }, { id: "todo" }]],
  ])("statuses: %s", (_, statuses, expected) => {
    const got = norm({ settings: { statuses } }).settings.statuses;
    expect(got).toHaveLength(expected.length);
    expected.forEach((e, i) => expect(got[i]).toMatchObject(e));
  });

  it("gives a note without tabs one tab from its own type and content", () => {
    const note = norm({ notes: [{ id: "n", type: "canvas", content: "c" }] }).notes[0]!;
    expect(note.tabs).toEqual([{ id: expect.any(String), name: "Холст", type: "canvas", content: "c" }]);
    expect("type" in note || "content" in note).toBe(false);
  });

  it("cuts note chats to the last 200 entries", () => {
    const chat = Array.from({ length: 250 }, (_, i) => ({ i }));
    const note = norm({ notes: [{ id: "n", chat, tabs: [{ id: "t", type: "canvas" }] }] }).notes[0]!;
    expect((note.chat as Rec[])[0]).toEqual({ i: 50 });
  });

  it("turns two filled text tabs of a task into a page with one child page", () => {
    const doc = norm({
      tasks: [
        {
          id: "t1",
          tabs: [
            { id: "a", name: "Первая", type: "text", content: "one" },
            { id: "c", name: "Холст", type: "canvas", content: "{}" },
            { id: "b", type: "text", content: "two" },
          ],
        },
      ],
    });
    const [root, child] = doc.pages;
    expect(root).toMatchObject({ title: "Первая", content: "one", parentId: null, ownerKind: "task", ownerId: "t1" });
    expect(child).toMatchObject({ title: "Страница", content: "two", parentId: root!.id, ownerId: "t1" });
    expect(doc.tasks[0]!.tabs).toEqual([
      { id: "a", type: "text", pageId: root!.id },
      { id: "c", name: "Холст", type: "canvas", content: "{}" },
    ]);
  });

  it.each<[string, Rec, number]>([
    ["blank text tabs collapse into one empty text tab", { id: "t", tabs: [{ id: "a", type: "text", content: "  " }] }, 0],
    ["a task already on pages is left alone", { id: "t", tabs: [{ id: "a", type: "text", pageId: "p", content: "x" }] }, 0],
  ])("%s", (_, task, pages) => {
    const doc = norm({ tasks: [task] });
    expect(doc.pages).toHaveLength(pages);
    expect((doc.tasks[0]!.tabs as Rec[])[0]).toMatchObject({ id: "a", type: "text" });
  });

  it("moves the files of an old files tab into media rows", () => {
    const files = JSON.stringify([{ id: "f1", kind: "file", name: "a.png", size: 3 }, { id: "x", kind: "folder" }]);
    const doc = norm({
      media: [{ id: "m0", ownerId: "o" }],
      notes: [{ id: "n", projectId: "p", tabs: [{ id: "t", type: "files", content: files }] }],
    });
    expect(doc.media[0]).toMatchObject({ id: "m0", homeId: "o", thumb: null });
    const row = doc.media[1]!;
    expect(row).toMatchObject({ projectId: "p", ownerId: "n", homeId: "n", name: "a.png", type: "", size: 3, at: null });
    const list = JSON.parse((doc.notes[0]!.tabs as Rec[])[0]!.content as string);
    expect(list).toEqual([{ id: "f1", kind: "ref", mediaId: row.id }, { id: "x", kind: "folder" }]);
  });

  it("merges old per-area workspaces into docs and empties them", () => {
    const tab = (id: string, objectId: string) => ({ id, kind: "note", objectId, pageTabId: null, extra: 1 });
    const ws = norm({
      workspaces: {
        active: "nowhere",
        notes: { tabs: [tab("1", "a"), { id: "bad", kind: "zzz", objectId: "q" }], activeTabId: "gone", recent: [{ kind: "note", objectId: "a", at: "2024-01-01T00:00:00Z" }] },
        canvas: { tabs: [tab("2", "a"), tab("3", "b")], activeTabId: "3", recent: [{ kind: "task", objectId: "z", at: "2025-01-01T00:00:00Z" }] },
      },
    }).workspaces;
    expect(ws.active).toBe("manage");
    expect(ws.docs.tabs.map((x) => x.id)).toEqual(["1", "3"]);
    expect(ws.docs.tabs[0]).toEqual({ id: "1", kind: "note", objectId: "a", pageTabId: null });
    expect(ws.docs.activeTabId).toBe("1");
    expect(ws.docs.recent.map((r) => r.objectId)).toEqual(["z", "a"]);
    expect([ws.notes.tabs, ws.canvas.tabs, ws.edit.tabs, ws.review.tabs]).toEqual([[], [], [], []]);
  });

  it("keeps at most 12 recent entries and a valid active tab", () => {
    const recent = Array.from({ length: 20 }, (_, i) => ({ kind: "task", objectId: `o${i}` }));
    const docs = norm({ workspaces: { docs: { tabs: [{ id: "a", kind: "unit", objectId: "u" }], activeTabId: "x", recent } } })
      .workspaces.docs;
    expect([docs.recent.length, docs.activeTabId]).toEqual([12, "a"]);
  });

  it("normalises switches and engine flags", () => {
    const s = norm({
      settings: { appMode: "weird", workspacesEnabled: { notes: false, canvas: "no" }, features: { gpuEngine: { enabled: true, split: "yes", mine: true }, other: 1 } },
    }).settings;
    expect(s.appMode).toBe("manage");
    expect(s.workspacesEnabled).toMatchObject({ notes: false, canvas: true, edit: true });
    expect(s.features.gpuEngine.enabled).toBe(true);
    expect(s.features.gpuEngine.split).toBe(false);
    expect("mine" in s.features.gpuEngine).toBe(false);
    expect(s.features.other).toBe(1);
  });

  it("rebuilds spaces and drops unusable originals", () => {
    const doc = norm({
      spaces: [{ name: "", extra: 1 }],
      originals: [{ path: "" }, { path: "/a", kind: "3d", at: 5 }],
    });
    expect(doc.spaces[0]).toEqual({ id: expect.any(String), projectId: null, name: "Пространство", content: '{"v":2,"items":[]}' });
    expect(doc.originals).toEqual([{ id: expect.any(String), name: "Проект", path: "/a", kind: "canvas", at: expect.any(String) }]);
  });

  it("fills project, frame, ghost and task defaults under stored fields", () => {
    const doc = norm({
      projects: [{ id: "p", currency: "$", storageMode: "x", mediaMode: "links" }],
      frames: [{ w: 10 }],
      ghosts: [{ id: "g", x: 4 }],
      tasks: [{ id: "t", estimate: 3 }],
    });
    expect(doc.projects[0]).toMatchObject({ currency: "$", tax: 0, storageMode: "shared", mediaMode: "links", folderPath: null });
    expect(doc.frames[0]).toMatchObject({ title: "Этап", w: 10, h: 300, id: expect.any(String) });
    expect(doc.ghosts[0]).toMatchObject({ x: 4, y: 0, refKind: "task" });
    expect(doc.tasks[0]).toMatchObject({ estimate: 3, done: false, perDay: {} });
  });

  it("writes defaults first, stored fields after them in stored order, and keeps a stored __proto__ a member", () => {
    const stored = JSON.parse(
      '{"tasks":[{"mine":1,"id":"t","done":true,"__proto__":{"x":1},"tabs":[{"id":"a","type":"text","pageId":"p"}]}],' +
        '"ghosts":[{"z":1,"x":4}]}',
    ) as Rec;
    const doc = norm(stored);
    const task = doc.tasks[0]!;
    const keys = Object.keys(task);
    expect(keys.slice(0, 3)).toEqual(["important", "urgent", "estimate"]);
    // A task without a date gets an empty slot list.
    expect(keys.slice(keys.indexOf("assigneeId") + 1)).toEqual(["mine", "id", "__proto__", "tabs", "slots"]);
    expect(task.done).toBe(true);
    expect(Object.getPrototypeOf(task)).toBe(Object.prototype);
    expect(JSON.stringify(task)).toContain('"__proto__":{"x":1}');
    // Every record gets default lists and objects of its own.
    const two = norm({ tasks: [{ id: "a" }, { id: "b" }] }).tasks;
    expect(two[0]!.deps).not.toBe(two[1]!.deps);
    expect(Object.keys(doc.ghosts[0]!)).toEqual(["projectId", "refKind", "refId", "x", "y", "deps", "routes", "z", "id"]);
  });
});

describe("isNewerDocument", () => {
  it.each<[unknown, boolean]>([
    [{ schemaVersion: "20" }, true],
    [{ schemaVersion: 20 }, true],
    [{ schemaVersion: 19 }, false],
    [{ schemaVersion: "abc" }, false],
    [{}, false],
    [null, false],
  ])("%j → %s", (doc, newer) => expect(isNewerDocument(doc)).toBe(newer));
});
