// Task work units on disk for the suites that open them: a folder per unit
// holding its ".qnd" work file, and the main document that lists them asleep.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

const pretty = (v) => JSON.stringify(v, null, 2);

/** The entries of a unit's work file, each a pretty-printed JSON text. */
export function unitEntries({ id, name, areas = null, layout = "type", canvas = [], notes = [], media = [], three = [], edit = [] }) {
  return {
    "manifest.json": pretty({
      v: 2, kind: "qn-unit", id, name, at: "2026-01-01T00:00:00.000Z", editedAt: "2026-01-01T00:00:00.000Z",
      savedAt: "2026-01-01T00:00:00.000Z",
      areas: areas ?? { notes: true, canvas: true, edit: true, three: true, review: true },
      mediaMode: "links", root: null, ...(layout === "type" ? { layout: "type" } : {}),
    }),
    "media.json": pretty(media),
    "areas/notes.json": pretty(notes),
    "areas/canvas.json": pretty(canvas),
    "areas/edit.json": pretty(edit),
    "areas/three.json": pretty(three),
    "areas/review.json": pretty([]),
  };
}

/** Writes the unit's folder and work file under `base`; answers the unit record the document keeps. */
export function unitOnDisk(base, spec) {
  const root = path.join(base, spec.name);
  mkdirSync(root, { recursive: true });
  const file = path.join(root, `${spec.name}.qnd`);
  writeFileSync(file, JSON.stringify(unitEntries(spec)));
  return {
    id: spec.id, name: spec.name, root, file, asleep: true, tabs: [], layout: spec.layout ?? "type",
    areas: spec.areas ?? { notes: true, canvas: true, edit: true, three: true, review: true },
  };
}

/** A main document with these units, each in a docs tab "t-{id}", the tab of `active` shown in `area`. */
export function unitsDocument(units, { active, area = "canvas", media = [], settings = {} }) {
  return {
    schemaVersion: 19,
    tasks: [],
    notes: [],
    units,
    media,
    settings: { wizardDone: true, maxActiveUnits: 3, ...settings },
    workspaces: {
      active: area,
      docs: {
        tabs: units.map((u) => ({ id: `t-${u.id}`, kind: "unit", objectId: u.id, pageTabId: null })),
        activeTabId: `t-${active}`,
        recent: [],
      },
    },
  };
}
