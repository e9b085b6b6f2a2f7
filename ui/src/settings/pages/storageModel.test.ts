import { describe, expect, it } from "vitest";
import { autoPreviewMb, folderInside, normalizeActiveUnits, normalizeCacheGb, normalizeLinkGb, normalizePreviewMb, openerPath, trashDaysLeft } from "./storageModel";

const NOW = Date.parse("2026-05-10T12:00:00Z");
const HOUR = 3_600_000;
const DAY = 24 * HOUR;

describe("typed limits", () => {
  it.each([
    ["1,25", 1.3],
    ["0", 2],
    ["", 2],
    ["abc", 2],
    ["0.01", 0.1],
    ["250000", 100000],
  ])("import link GB %j stores %d", (typed, stored) => expect(normalizeLinkGb(typed)).toBe(stored));

  it.each([
    ["5000", 2000],
    ["0", 0],
    ["", 8],
    ["12", 12],
  ])("view cache GB %j stores %d", (typed, stored) => expect(normalizeCacheGb(typed)).toBe(stored));

  it.each([
    ["", 3],
    ["100", 64],
    ["2.6", 3],
  ])("active tasks %j stores %d", (typed, stored) => expect(normalizeActiveUnits(typed)).toBe(stored));

  it.each([
    ["", null],
    ["100", 128],
    ["70000", 65536],
  ])("preview memory %j stores %j", (typed, stored) => expect(normalizePreviewMb(typed)).toBe(stored));
});

describe("page trash", () => {
  it.each([
    [29 * DAY + HOUR, 1],
    [31 * DAY, 0],
    [0, 30],
    [29.5 * DAY, 1],
  ])("deleted %d ms ago leaves %d days", (ago, left) => expect(trashDaysLeft(new Date(NOW - ago).toISOString(), NOW)).toBe(left));
});

describe("automatic preview memory", () => {
  it.each([
    [undefined, 512],
    [8, 1024],
    [0.5, 128],
    [32, 2048],
  ])("device memory %j GB gives %d MB", (gb, mb) => expect(autoPreviewMb(gb)).toBe(mb));
});

describe("inside the storage root", () => {
  const root = "/home/u/Storage";
  it.each([
    ["/home/u/Storage", true],
    ["/home/u/Storage/", true],
    ["/home/u/Storage/backups", true],
    ["/home/u//Storage///backups/", true],
    ["/home/u/Storage2", false],
    ["/home/u/Other/../Storage/x", true],
    ["/home/u/Storage/..", false],
    ["/home/u/Storage/./a/..", true],
    ["/home/u/storage", false],
    ["/home/u", false],
  ])("%s: %s", (folder, inside) => expect(folderInside(folder, root)).toBe(inside));

  it("a root written with a trailing slash or dots is the same root", () => {
    expect(folderInside("/home/u/Storage/x", "/home/u/Storage/")).toBe(true);
    expect(folderInside("/home/u/Storage/x", "/home/u/Storage/sub/..")).toBe(true);
    expect(folderInside("/home/u/Storage/x", null)).toBe(false);
  });
});

it("a path on a drive letter goes to the opener with backslashes", () => {
  expect(openerPath("C:/Work/Клип")).toBe("C:\\Work\\Клип");
  expect(openerPath("/home/u/Клип")).toBe("/home/u/Клип");
});
