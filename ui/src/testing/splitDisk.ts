// A stand-in for the native side of split storage: part files by name, the
// patched parts built from the base they name and kept only when the result
// is the text their name promises, "missing:…" for whatever `keep` lacks.
import type { PartPatch } from "../core/native/storage";
import { cyrb53 } from "../core/split";

function patched(base: string, sent: string, edits: readonly number[]): string | null {
  const out: string[] = [];
  let from = 0;
  let taken = 0;
  for (let i = 0; i + 2 < edits.length; i += 3) {
    const [at, cut, count] = [edits[i]!, edits[i + 1]!, edits[i + 2]!];
    if (at < from || at + cut > base.length) return null;
    out.push(base.slice(from, at), sent.slice(taken, taken + count));
    from = at + cut;
    taken += count;
  }
  if (taken !== sent.length) return null;
  out.push(base.slice(from));
  return out.join("");
}

const promises = (name: string, text: string): boolean => name.endsWith(`-${cyrb53(text)}-${text.length.toString(36)}.json`);

export function splitDisk() {
  const files = new Map<string, string>();
  const write = async (_index: string, parts: Record<string, string>, keep: string[], patches: PartPatch[] = []) => {
    const byName = new Map(patches.map((p) => [p.name, p]));
    for (const [name, text] of Object.entries(parts)) {
      if (files.has(name)) continue;
      const patch = byName.get(name);
      const base = patch && files.get(patch.base);
      if (!patch) files.set(name, text);
      else if (base !== undefined) {
        const made = patched(base, text, patch.edits);
        if (made !== null && promises(name, made)) files.set(name, made);
      }
    }
    const missing = keep.filter((name) => !files.has(name));
    if (missing.length) throw `missing:${missing.join(",")}`;
    for (const name of [...files.keys()]) if (!keep.includes(name)) files.delete(name);
    return {};
  };
  const read = async (names: string[]) => Object.fromEntries(names.map((n) => [n, files.get(n)]));
  return { files, write, read };
}
