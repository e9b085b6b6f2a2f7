// File names of exported items: the item's name made safe for every file
// system, cut to 60 characters, numbered against this export and the folder.
const FORBIDDEN = /[\\/:*?"<>|\u0000-\u001f\u007f]/g;
export const NAME_MAX = 60;

/** The stem of an item's file: forbidden characters become blanks, white space collapses; never a path or "..". */
export function fileStem(name: string, fallback: string): string {
  let stem = name.replace(FORBIDDEN, " ").replace(/\s+/g, " ").trim();
  stem = [...stem].slice(0, NAME_MAX).join("").trim();
  // Dots alone would name the folder or its parent.
  if (/^\.+$/.test(stem)) stem = "";
  return stem || fallback;
}

/**
 * Picks the names of the files of one export: a stem used before in this
 * export (ignoring case) or already in the folder gets " 2", " 3"… before
 * the extension. `exists` answers, for full paths, which are taken.
 */
export async function numberedNames(stems: readonly string[], ext: string, folder: string, exists: (paths: string[]) => Promise<boolean[]>): Promise<string[]> {
  const used = new Set<string>();
  const out: string[] = [];
  const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  const join = (name: string) => (folder.endsWith(sep) ? folder + name : folder + sep + name);
  for (const stem of stems) {
    for (let n = 1; ; n += 8) {
      const tries = Array.from({ length: 8 }, (_, i) => `${n + i === 1 ? stem : `${stem} ${n + i}`}.${ext}`).filter((f) => !used.has(f.toLowerCase()));
      const taken = tries.length ? await exists(tries.map(join)) : [];
      const free = tries.find((_, i) => taken[i] !== true);
      if (free) {
        used.add(free.toLowerCase());
        out.push(join(free));
        break;
      }
    }
  }
  return out;
}
