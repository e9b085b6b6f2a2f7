import { describe, expect, it } from "vitest";
import { dropPoint, fetchableImageUrl, planDrop, type DropData } from "./dropPlan";
import { boardRefDrop, parseBoardRef, type BoardRef } from "./boardRef";
import type { CanvasDoc, CanvasItem } from "../model/types";

const data = (entries: Record<string, string>, files: File[] = []): DropData => ({
  types: [...Object.keys(entries), ...(files.length ? ["Files"] : [])],
  get: (t) => entries[t] ?? "",
  files,
});
const png = (name: string) => new File([new Uint8Array([137, 80, 78, 71])], name, { type: "image/png" });

describe("drop order", () => {
  it.each([
    ["a board reference first", { "application/x-qnm-board-ref": "obj:page", "application/x-qnm-media": "m1" }, [], true, { kind: "board", ref: "obj:page" }],
    ["a board reference where boards are not allowed is passed over", { "application/x-qnm-board-ref": "obj:page", "application/x-qnm-media": "m1" }, [], false, { kind: "library", ids: ["m1"] }],
    ["several library items", { "application/x-qnm-media": "m1", "application/x-qnm-media-multi": "m1 m2 m3" }, [png("a.png")], true, { kind: "library", ids: ["m1", "m2", "m3"] }],
    ["one library item before files", { "application/x-qnm-media": "m1" }, [png("a.png")], true, { kind: "library", ids: ["m1"] }],
    ["a project file to import", { "application/x-qnm-disk-path": "/p/shot.png", "text/uri-list": "https://x.org/a.png" }, [], true, { kind: "path", path: "/p/shot.png" }],
    ["an image address when no files come", { "text/uri-list": "# c\nhttps://x.org/a.png" }, [], true, { kind: "url", url: "https://x.org/a.png" }],
    ["the picture of a page's HTML", { "text/html": '<a href="/p"><img alt="" src="https://x.org/b.jpg?a=1&amp;b=2"></a>' }, [], true, { kind: "url", url: "https://x.org/b.jpg?a=1&b=2" }],
    ["nothing usable", { "text/plain": "hello" }, [], true, { kind: "none" }],
  ])("%s", (_n, entries, files, boards, plan) => {
    expect(planDrop(data(entries, files), boards)).toEqual(plan);
  });

  it("keeps the files of a mixed drop in order and an address does not win over them", () => {
    const files = [png("a.png"), png("b.png"), png("c.png")];
    const plan = planDrop(data({ "text/uri-list": "https://x.org/a.png" }, files), true);
    expect(plan.kind === "files" && plan.files.map((f) => f.name)).toEqual(["a.png", "b.png", "c.png"]);
    expect([0, 1, 2].map((n) => dropPoint({ x: 100, y: 50 }, n))).toEqual([{ x: 100, y: 50 }, { x: 124, y: 74 }, { x: 148, y: 98 }]);
  });
});

describe("addresses a drag may have fetched", () => {
  it.each([
    ["https://images.example.org/a.png", true],
    ["http://93.184.216.34/a.png", true],
    ["http://[2606:4700::1]/a.png", true],
    ["http://172.32.0.1/a.png", true],
    ["http://localhost:8123/media/a.png", false],
    ["http://app.localhost/a.png", false],
    ["http://127.0.0.1/a.png", false],
    ["http://127.8.9.10/a.png", false],
    ["http://0.0.0.0/a.png", false],
    ["http://[::1]/a.png", false],
    ["http://2130706433/a.png", false],
    ["http://0x7f.1/a.png", false],
    ["http://[::ffff:127.0.0.1]/a.png", false],
    ["http://10.1.2.3/a.png", false],
    ["http://172.16.0.1/a.png", false],
    ["http://172.31.255.255/a.png", false],
    ["http://192.168.1.1/a.png", false],
    ["http://169.254.169.254/latest", false],
    ["http://[fe80::1]/a.png", false],
    ["http://[fd12:3456::1]/a.png", false],
    ["http://[fc00::1]/a.png", false],
    ["file:///etc/passwd", false],
    ["ftp://example.org/a.png", false],
    ["data:image/png;base64,AAAA", false],
    ["not an address", false],
  ])("%s → %s", (url, ok) => {
    expect(fetchableImageUrl(url)).toBe(ok);
  });
});

describe("board references", () => {
  it.each<[string, string, BoardRef | null]>([
    ["one page", '{"refKind":"task","refId":"t1","pageTabId":"p2"}', { refKind: "task", refId: "t1", pageTabId: "p2" }],
    ["a whole note with its pages", '{"refKind":"note","refId":"n1","pages":[{"id":"a","name":"Раскадровка"},{"id":3},{"id":"b"}]}', { refKind: "note", refId: "n1", pages: [{ id: "a", name: "Раскадровка" }, { id: "b", name: "" }] }],
    ["another kind", '{"refKind":"space","refId":"s1"}', null],
    ["no id", '{"refKind":"task","refId":""}', null],
    ["not JSON", "task:t1", null],
  ])("%s", (_n, raw, want) => {
    expect(parseBoardRef(raw)).toEqual(want);
  });

  const doc = (items: CanvasItem[] = []): CanvasDoc => ({ v: 2, items }) as CanvasDoc;
  const at = { x: 1000, y: 500 };
  it("a page is placed 480 × 340 centred on the drop point", () => {
    expect(boardRefDrop(doc(), { refKind: "task", refId: "t1", pageTabId: "p2" }, at, "new")).toEqual({
      kind: "add",
      item: { id: "new", type: "board", refKind: "task", refId: "t1", pageTabId: "p2", x: 760, y: 330, w: 480, h: 340 },
    });
  });

  it.each<[string, BoardRef, string | undefined, string]>([
    ["the same page already there is shown", { refKind: "task", refId: "t1", pageTabId: "p2" }, undefined, "show"],
    ["another page of it is added", { refKind: "task", refId: "t1", pageTabId: "p3" }, undefined, "add"],
    ["an object of one page takes it", { refKind: "task", refId: "t1", pages: [{ id: "p2", name: "" }] }, undefined, "show"],
    ["an object of several pages asks first", { refKind: "task", refId: "t1", pages: [{ id: "p2", name: "" }, { id: "p3", name: "" }] }, undefined, "ask"],
    ["and takes the page chosen", { refKind: "task", refId: "t1", pages: [{ id: "p2", name: "" }, { id: "p3", name: "" }] }, "p3", "add"],
    ["a note with the same id is another object", { refKind: "note", refId: "t1", pageTabId: "p2" }, undefined, "add"],
  ])("%s", (_n, ref, chosen, kind) => {
    const there = doc([{ id: "b1", type: "board", refKind: "task", refId: "t1", pageTabId: "p2", x: 0, y: 0, w: 480, h: 340 }]);
    expect(boardRefDrop(there, ref, at, "new", chosen).kind).toBe(kind);
  });
});
