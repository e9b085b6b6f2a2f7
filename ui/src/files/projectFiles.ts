// Project files (".qnproj"): reading one, and bringing one in as new notes
// whose media point at the files beside it.
import { isRec, type KestrixDocument, type Rec } from "../core/model/types";
import { nowIso, uid } from "../core/model/uid";
import { projfsApi } from "../core/native/projfs";
import { t } from "../core/texts";
import { applyHeal, healMedia, joinRel, type PathsExist } from "../core/units/mediaHeal";
import { lastPart, parentPath } from "./pathKey";

export const NEWER_PROJECT_FILE = "файл проекта сохранён более новой версией QN Veduzade — чтобы не потерять данные, обновите программу";
export const NOT_A_PROJECT_FILE = "это не файл проекта";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);

/** A file's version: its `v` as a number, 1 when missing or not a number. */
export const projectFileVersion = (file: Rec): number => (typeof file.v === "number" && Number.isFinite(file.v) ? file.v : 1);

/** Reads and checks a project file; a file of another kind or of a newer version fails. */
export async function readProjectFile(path: string, read: (p: string) => Promise<string> = projfsApi.readSave): Promise<Rec> {
  const parsed = JSON.parse(await read(path)) as unknown;
  if (!isRec(parsed) || parsed.kind !== "qn-project") throw new Error(NOT_A_PROJECT_FILE);
  if (projectFileVersion(parsed) > 1) throw new Error(NEWER_PROJECT_FILE);
  return parsed;
}

/** The work's folder of a project file: its folder, or the one above when that is the saves folder. */
export function projectFileRoot(path: string): string {
  const dir = parentPath(path);
  return lastPart(dir).toLowerCase() === t("proj.folder.saves").toLowerCase() && parentPath(dir) !== "" ? parentPath(dir) : dir;
}

const WORK_TABS = new Set(["edit", "canvas"]);

export interface ImportedProject {
  doc: KestrixDocument;
  notes: Rec[];
}

/** The document with the file's objects as new notes and its media rows not held yet, repaired against the root. */
export async function importProjectFile(file: Rec, path: string, doc: KestrixDocument, exists?: PathsExist): Promise<ImportedProject> {
  const root = projectFileRoot(path);
  const stem = lastPart(path).replace(/\.qnproj$/i, "");
  const now = nowIso();
  const notes = list(file.objects)
    .filter((o) => list(o.tabs).some((tab) => WORK_TABS.has(text(tab.type))))
    .map((o) => ({
      id: uid(),
      title: text(o.title) || text(file.name) || t("view.project"),
      projectId: null,
      tabs: list(o.tabs).map((tab) => ({ ...tab })),
      gx: null,
      gy: null,
      deps: [],
      routes: {},
      chat: [],
      log: [],
      reserve: false,
      updatedAt: now,
      originalPath: root,
      mediaMode: "originals",
      saveVersion: { name: stem, path },
    }));
  const held = new Set(doc.media.map((r) => r.id));
  const home = notes[0]?.id ?? null;
  const rows = list(file.media)
    .filter((m) => text(m.id) !== "" && !held.has(m.id))
    .map((m) => {
      const rel = text(m.rel);
      // Joined as the root's file system joins ("/" under a POSIX root).
      const extPath = rel !== "" ? joinRel(root, rel) : text(m.path) || null;
      return {
        id: m.id,
        projectId: home,
        homeId: home,
        ownerId: null,
        name: text(m.name) || lastPart(text(m.path)) || t("common.file_lc"),
        type: m.type ?? null,
        size: 0,
        hash: null,
        extPath,
        at: now,
        thumb: null,
      };
    });
  const media = [...doc.media, ...rows];
  const healed = await healMedia(media, [], root, home, exists);
  return { doc: { ...doc, notes: [...doc.notes, ...notes], media: healed.healed.length > 0 ? applyHeal(media, healed.patch) : media }, notes };
}
