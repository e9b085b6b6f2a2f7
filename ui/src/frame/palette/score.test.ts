import { describe, expect, it } from "vitest";
import { levenshtein, scoreMatch } from "./score";

describe("scoreMatch", () => {
  it.each([
    ["", "anything", 1],
    ["  ", "", 1],
    ["a", "", 0],
    ["Неделя", " неделя ", 100],
    ["нед", "неделя", 92],
    ["graph", "project graph", 85],
    ["raph", "project graph", 75],
    ["pjg", "project graph", 45],
    ["kanbna", "kanban", 30],
    ["kanbn", "kanban", 45],
    ["tabel", "table", 0],
    ["cslendar", "big calendar", 45],
    ["xalendaq", "calendar", 30],
    ["weak", "week", 45],
    ["xyz", "week", 0],
    ["qwerty", "kanban", 0],
  ])("%j in %j → %i", (q, t, score) => {
    expect(scoreMatch(q, t)).toBe(score);
  });
});

describe("levenshtein", () => {
  it.each([
    ["", "abc", 3],
    ["kitten", "sitting", 3],
    ["abc", "abc", 0],
    ["kanbna", "kanban", 2],
  ])("%s ↔ %s = %i", (a, b, d) => {
    expect(levenshtein(a, b)).toBe(d);
  });
});
