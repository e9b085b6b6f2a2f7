// Storage roots and generated documents for the suites that need them.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

// A storage root under `base` with the given files, and the settings folder
// naming it; `env` points the program at that settings folder.
export function storageRoot(base, files = {}) {
  const root = path.join(base, "root");
  const config = path.join(base, "config");
  mkdirSync(path.join(config, "com.vestra.kestrixapp"), { recursive: true });
  mkdirSync(path.join(root, "backups"), { recursive: true });
  writeFileSync(path.join(config, "com.vestra.kestrixapp", "config.json"), JSON.stringify({ storage_root: root }, null, 2));
  for (const [file, text] of Object.entries(files)) writeFileSync(path.join(root, file), text);
  return { root, env: { XDG_CONFIG_HOME: config } };
}

// 100,000 rectangles in 50 canvas notes, each holding its items as the JSON
// text of its canvas tab.
export function canvasNotes(rects = 100000) {
  const rect = (i) => ({ id: `r${i.toString(36).padStart(6, "0")}`, type: "rect", x: (i * 37) % 4000, y: (i * 91) % 3000,
    w: 120 + (i % 50), h: 80 + (i % 30), fill: "#7A8FD4", stroke: "#222222", strokeWidth: 1, opacity: 1, rotation: 0, z: i });
  const notes = [];
  const per = Math.ceil(rects / 50);
  for (let n = 0; n < 50; n++) {
    const items = Array.from({ length: per }, (_, k) => rect(n * per + k));
    notes.push({ id: `note${n}`, title: `Холст ${n}`, tabs: [{ id: `tab${n}`, name: "Холст", type: "canvas", content: JSON.stringify({ v: 2, items }) }] });
  }
  return notes;
}
