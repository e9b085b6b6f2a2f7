// @vitest-environment jsdom
import { beforeAll, describe, expect, it } from "vitest";
import { boardUiAt } from "./Board";

// A space board holding a live board of a task's page, with a menu drawn in a portal on the body.
const PAGE = `
<div id="space" data-canvas>
  <div data-item="card">
    <div data-board-ui data-board-live="page-1">
      <div id="live">
        <div data-item="rect" id="live-item"><span id="live-item-text">x</span></div>
        <div data-board-ui id="live-menu"><button id="live-menu-button">Удалить</button></div>
      </div>
    </div>
  </div>
  <div data-item="note" id="space-item"></div>
  <div data-board-ui data-toolbar="left" id="space-toolbar"><button id="space-tool">▭</button></div>
</div>
<div data-board-ui data-gen-result-menu id="portal"><button id="portal-button">Положить на холст</button></div>
<div id="elsewhere"></div>`;

const el = (id: string) => document.getElementById(id)!;

describe("boardUiAt", () => {
  beforeAll(() => {
    document.body.innerHTML = PAGE;
  });

  it.each([
    ["an item of the space", "space-item", "space", false],
    ["the space's toolbar", "space-tool", "space", true],
    ["a menu in a portal, for the space", "portal-button", "space", true],
    ["a menu in a portal, for the live board", "portal-button", "live", true],
    ["the live board's item, for the space", "live-item-text", "space", true],
    ["the live board's item, for the live board", "live-item-text", "live", false],
    ["the live board's own menu", "live-menu-button", "live", true],
    ["the live board's own menu, for the space", "live-menu-button", "space", true],
    ["a plain element outside any board", "elsewhere", "space", false],
  ])("%s", (_name, target, area, control) => {
    expect(boardUiAt(el(target), el(area))).toBe(control);
  });

  it("takes a target that is no element as a board press, and any control when there is no area yet", () => {
    expect(boardUiAt(null, el("space"))).toBe(false);
    expect(boardUiAt(window, el("space"))).toBe(false);
    expect(boardUiAt(el("portal-button"), null)).toBe(true);
    expect(boardUiAt(el("space-item"), null)).toBe(false);
  });
});
