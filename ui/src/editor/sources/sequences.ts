// Recognising image sequences among chosen files: numbered names of one
// stem and extension form a group; padded widths are kept apart.
export const SEQUENCE_EXTS = ["png", "jpg", "jpeg", "tif", "tiff", "exr", "dpx", "tga", "bmp", "webp"];

export interface SequenceGroup {
  name: string;
  /** Sorted by frame number. */
  paths: string[];
}

export interface Grouped {
  groups: SequenceGroup[];
  singles: string[];
}

interface Numbered {
  path: string;
  prefix: string;
  digits: string;
  ext: string;
}

const baseName = (path: string): string => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

function numbered(path: string): Numbered | null {
  const m = /^(.*?)(\d+)\.([^.]+)$/.exec(baseName(path));
  if (!m || !SEQUENCE_EXTS.includes(m[3]!.toLowerCase())) return null;
  return { path, prefix: m[1]!, digits: m[2]!, ext: m[3]!.toLowerCase() };
}

export const isSequenceCandidate = (path: string): boolean => numbered(path) !== null;

const padded = (d: string) => d.length > 1 && d.startsWith("0");

/** The sequence's name: the text before the numbers without trailing separators, else "Секвенция". */
export const sequenceName = (prefix: string): string => prefix.replace(/[-_.\s]+$/, "") || "Секвенция";

export function groupSequences(paths: readonly string[]): Grouped {
  const byStem = new Map<string, Numbered[]>();
  const singles: string[] = [];
  for (const p of paths) {
    const n = numbered(p);
    if (!n) {
      singles.push(p);
      continue;
    }
    const key = `${n.prefix}\u0000${n.ext}`;
    byStem.set(key, [...(byStem.get(key) ?? []), n]);
  }
  const groups: SequenceGroup[] = [];
  for (const names of byStem.values()) {
    // Widths that some name pads to; a name of such a width belongs to it, other unpadded names form their own group.
    const widths = new Set(names.filter((n) => padded(n.digits)).map((n) => n.digits.length));
    const parts = new Map<string, Numbered[]>();
    for (const n of names) {
      const key = widths.has(n.digits.length) ? `w${n.digits.length}` : "u";
      parts.set(key, [...(parts.get(key) ?? []), n]);
    }
    for (const part of parts.values()) {
      if (part.length < 2) {
        singles.push(...part.map((n) => n.path));
        continue;
      }
      part.sort((a, b) => Number(a.digits) - Number(b.digits));
      groups.push({ name: sequenceName(part[0]!.prefix), paths: part.map((n) => n.path) });
    }
  }
  return { groups, singles: paths.filter((p) => singles.includes(p)) };
}

/**
 * The path of a sequence's first frame: its printf-like pattern ("shot_%03d.png")
 * with the start number put in, joined onto its folder; null for a pattern
 * without a number field.
 */
export function firstFramePath(seq: { dir: string; pattern: string; start: number }): string | null {
  const m = /^((?:[^%]|%%)*)%(0?)(\d*)d(.*)$/.exec(seq.pattern);
  if (!m) return null;
  const plain = (s: string) => s.replace(/%%/g, "%");
  const num = String(Math.max(0, Math.round(seq.start)));
  const digits = m[2] === "0" ? num.padStart(Number(m[3] || 0), "0") : num;
  const name = plain(m[1]!) + digits + plain(m[4]!);
  if (!seq.dir) return name;
  return /[\\/]$/.test(seq.dir) ? seq.dir + name : `${seq.dir}/${name}`;
}
