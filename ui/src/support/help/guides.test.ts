// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { en } from "../../core/texts/en";
import { ru } from "../../core/texts/ru";
import { KB_TOPICS } from "../kb/topics";
import { cardIconNames } from "./cardIcons";
import { GUIDES, guideKeys, helpAreaGuide, helpGuide } from "./guides";
import { helpClose, helpOpen, helpPage } from "./helpState";

describe("helpAreaGuide", () => {
  it.each([
    ["three", "three"],
    ["tree", "manage"],
    ["assistant", "manage"],
    [undefined, "manage"],
  ])("%j opens the %s guide", (area, want) => {
    expect(helpAreaGuide(area)).toBe(want);
  });

  it("helpGuide falls back to the first guide, and so does helpOpen of an empty or unknown page", () => {
    expect(helpGuide("nope").id).toBe("manage");
    expect(helpGuide("review").id).toBe("review");
    const pages = [undefined, "", "nope", "review", "whatsnew"].map((p) => (helpOpen(p), helpPage()));
    helpClose();
    expect(pages).toEqual(["manage", "manage", "manage", "review", "whatsnew"]);
  });
});

describe("guides", () => {
  it("lists the six areas with their section counts, numbered from 01", () => {
    expect(GUIDES.map((g) => [g.id, g.sections.length])).toEqual([
      ["manage", 13],
      ["notes", 6],
      ["canvas", 14],
      ["edit", 13],
      ["review", 15],
      ["three", 5],
    ]);
    for (const g of GUIDES) expect(g.sections.map((s) => s.num)).toEqual(g.sections.map((_, i) => String(i + 1).padStart(2, "0")));
  });

  it("keeps every anchor id unique across all guides", () => {
    const anchors = GUIDES.flatMap((g) => [
      ...g.sections.map((s) => s.id),
      ...g.sections.flatMap((s) => s.blocks.flatMap((b) => (b.type === "h3" && b.id ? [b.id] : []))),
    ]);
    expect(new Set(anchors).size).toBe(anchors.length);
  });

  it("uses only dictionary keys present in both languages, the guides' and the topics' alike", () => {
    const keys = [...GUIDES.flatMap(guideKeys), ...KB_TOPICS.flatMap((x) => [x.title, x.what, x.words])];
    const missing = keys.filter((k) => !Object.hasOwn(ru, k) || !Object.hasOwn(en, k));
    expect(missing).toEqual([]);
  });

  it("draws every card's emoji as a line icon", () => {
    const icons = new Set(cardIconNames());
    expect(icons.size).toBeGreaterThanOrEqual(55);
    const cards = GUIDES.flatMap((g) => g.sections.flatMap((s) => s.blocks.flatMap((b) => (b.type === "cards" ? b.items : []))));
    expect(cards.filter((c) => !icons.has(c.icon.replace(/\uFE0F/g, ""))).map((c) => c.icon)).toEqual([]);
  });
});
