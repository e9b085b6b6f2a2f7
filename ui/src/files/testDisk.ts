// A fake disk and document for the files tests: files with sizes, the free
// space, and the native commands the import calls, each call counted.
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, Rec } from "../core/model/types";
import type { FilesStore } from "./filesStore";

export interface FakeDisk {
  files: Map<string, number>;
  free: number | null;
  /** Size the next copies come out with, when not the source's. */
  copySize?: number;
  calls: [string, Record<string, unknown>][];
  /** What ffprobe answers for a path: its streams, or the text it fails with. */
  probes?: Map<string, { has_video: boolean; has_audio: boolean } | string>;
}

export function fakeDisk(files: Record<string, number>, free: number | null = null): FakeDisk {
  return { files: new Map(Object.entries(files)), free, calls: [] };
}

const nameOf = (p: string): string => p.split("/").pop() ?? p;

/** Answers the native commands of the import from the fake disk. */
export function diskInvoke(disk: FakeDisk) {
  return async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    disk.calls.push([cmd, args]);
    const path = String(args.path ?? "");
    switch (cmd) {
      case "projfs_stamp":
        return disk.files.has(path) ? `${disk.files.get(path)}-1700000000000` : null;
      case "disk_free":
        if (disk.free === null) throw "Command disk_free not found";
        return disk.free;
      case "qnproject_inside":
        return path.startsWith(`${String(args.root)}/`);
      case "paths_exist":
        return (args.paths as string[]).map((p) => disk.files.has(p));
      case "projfs_place": {
        const src = String(args.src);
        if (!disk.files.has(src)) throw `файла нет: ${src}`;
        if (args.link === true) return `${String(args.dir)}/${nameOf(src)}.qnlink`;
        const to = `${String(args.dir)}/${nameOf(src)}`;
        disk.files.set(to, disk.copySize ?? disk.files.get(src)!);
        return to;
      }
      case "upload_begin":
        return "up1";
      case "upload_finish_put":
      case "projfs_put": {
        const to = `${String(args.dir)}/${String(args.name)}`;
        const created = !disk.files.has(to);
        disk.files.set(to, Number(args.size ?? atob(String(args.base64Data ?? "")).length));
        return { path: to, created };
      }
      case "upload_finish_attachment":
        return { name: String(args.name), size: Number(args.size), hash: `h-${String(args.name)}` };
      case "ffmpeg_probe": {
        const said = disk.probes?.get(path);
        if (typeof said === "string") throw said;
        return said ?? null;
      }
      case "os_trash_in_project":
        disk.files.delete(path);
        return null;
      case "ensure_folder":
        return `/store/${String(args.objectId)}`;
      default:
        return null;
    }
  };
}

export const count = (disk: FakeDisk, cmd: string): number => disk.calls.filter(([c]) => c === cmd).length;

/** A document with one unit whose folder is /work/u1, and a store over it. */
export function unitDoc(unit: Rec = {}, settings: Rec = {}): { store: FilesStore; unit: Rec; doc: () => KestrixDocument } {
  const u: Rec = { id: "u1", name: "Ролик", root: "/work/u1", importKeep: null, linkGb: null, ...unit };
  let doc: KestrixDocument = { ...defaultDocument(), units: [u] };
  doc = { ...doc, settings: { ...doc.settings, ...settings } };
  const store: FilesStore = {
    doc: () => doc,
    save: (change) => {
      doc = change(doc);
    },
  };
  return { store, unit: u, doc: () => doc };
}
