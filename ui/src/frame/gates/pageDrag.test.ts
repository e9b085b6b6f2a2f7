// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { installDragEvents } from "../../testing/dragEvents";
import { startPageDrag } from "./pageDrag";

installDragEvents();

interface Seen {
  type: string;
  on: string;
  x: number;
  data: string;
}

describe("startPageDrag", () => {
  let seen: Seen[];
  let clicks: number;
  beforeEach(async () => {
    // The click an earlier drag swallows is waited for one task.
    await new Promise((r) => setTimeout(r, 0));
    document.body.innerHTML = `<div id="src"></div><div id="zone"><span id="inner"></span></div><div id="other"></div>`;
    seen = [];
    clicks = 0;
    document.getElementById("src")!.addEventListener("click", () => (clicks += 1));
    for (const id of ["zone", "other"]) {
      const el = document.getElementById(id)!;
      for (const type of ["dragenter", "dragover", "dragleave", "drop"]) {
        el.addEventListener(type, (e) => {
          const d = e as DragEvent;
          seen.push({ type, on: id, x: d.clientX, data: d.dataTransfer?.getData("application/x-test") ?? "" });
          // Only the zone takes the drag.
          if (id === "zone" && type === "dragover") e.preventDefault();
        });
      }
    }
    // Points left of 100 are over the source, 100–199 the zone's child, from 200 the other element.
    document.elementFromPoint = (x: number) => document.getElementById(x < 100 ? "src" : x < 200 ? "inner" : "other");
  });

  const down = (x: number) => new PointerEvent("pointerdown", { clientX: x, clientY: 5, pointerId: 1, button: 0, bubbles: true });
  const send = (type: string, x: number, pointerId = 1) => window.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: 5, pointerId, bubbles: true, cancelable: true }));
  const start = (x = 10) => startPageDrag(down(x), { data: () => ({ "application/x-test": "item-1" }), label: "Клип" });

  it.each([
    ["moves, then lets go over the zone", [60, 150], 150, [["dragenter", "zone"], ["dragover", "zone"], ["dragover", "zone"], ["drop", "zone"]]],
    ["is let go over the zone with no move reported", [], 160, [["dragenter", "zone"], ["dragover", "zone"], ["drop", "zone"]]],
    ["is let go where nothing takes it", [150], 250, [["dragenter", "zone"], ["dragover", "zone"], ["dragleave", "zone"], ["dragenter", "other"], ["dragover", "other"], ["dragleave", "other"]]],
  ])("a drag that %s plays the zone's events with the data at the release point", (_what, moves, release, expected) => {
    start();
    for (const x of moves) send("pointermove", x);
    send("pointerup", release);
    expect(seen.map((e) => [e.type, e.on])).toEqual(expected);
    expect(seen.every((e) => e.data === "item-1")).toBe(true);
    const drop = seen.find((e) => e.type === "drop");
    if (drop) expect(drop.x).toBe(release);
    expect(document.querySelector(".qn-page-drag")).toBeNull();
  });

  it("a press let go within the threshold drags nothing and keeps its click", () => {
    start();
    send("pointermove", 12);
    send("pointerup", 12);
    document.getElementById("src")!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    expect([seen, clicks]).toEqual([[], 1]);
  });

  it("shows its label while dragging, swallows the click after the drop and ignores another pointer", () => {
    start();
    send("pointermove", 150);
    expect(document.querySelector(".qn-page-drag")?.textContent).toBe("Клип");
    send("pointerup", 300, 2);
    expect(seen.some((e) => e.type === "drop")).toBe(false);
    send("pointerup", 150);
    document.getElementById("src")!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    expect([seen.filter((e) => e.type === "drop").length, clicks]).toEqual([1, 0]);
  });

  it("Escape and a cancelled pointer call the drag off without a drop", () => {
    start();
    send("pointermove", 150);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    send("pointerup", 150);
    start();
    send("pointermove", 150);
    send("pointercancel", 150);
    send("pointerup", 150);
    expect(seen.filter((e) => e.type === "drop")).toEqual([]);
    expect(seen.filter((e) => e.type === "dragleave").length).toBe(2);
  });
});
