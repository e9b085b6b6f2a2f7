import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { Area } from "../../core/model/types";
import { enabledAreas, shownArea } from "./areas";

const none = { notes: false, canvas: false, edit: false, three: false, review: false };

describe("enabled areas", () => {
  it.each([
    ["manage mode with every area", "manage", { notes: true, canvas: true, edit: true, three: true, review: true }, ["manage", "notes", "canvas", "edit", "three", "review"]],
    ["design mode drops manage, keeps the order", "design", { ...none, review: true, canvas: true }, ["canvas", "review"]],
    ["nothing enabled falls back to manage", "design", none, ["manage"]],
    ["unknown mode counts as manage", "other", { ...none, three: true }, ["manage", "three"]],
    ["a switch must be exactly true", "design", { ...none, edit: "yes" }, ["manage"]],
  ])("%s", (_name, appMode, workspacesEnabled, expected) => {
    expect(enabledAreas({ appMode, workspacesEnabled })).toEqual(expected);
  });

  it.each<[Area, string, Area]>([
    ["canvas", "manage", "canvas"],
    ["manage", "design", "notes"],
    ["review", "manage", "manage"],
  ])("stored %s in %s mode shows %s", (active, appMode, expected) => {
    const doc = defaultDocument();
    doc.settings.appMode = appMode as "manage";
    doc.settings.workspacesEnabled = { ...none, notes: true, canvas: true };
    doc.workspaces.active = active;
    expect(shownArea(doc)).toBe(expected);
  });
});
