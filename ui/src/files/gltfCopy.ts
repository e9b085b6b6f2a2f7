// The copy of a glTF into a work's folder brings the files it names along:
// each buffer and picture goes beside the copy, and the copy's references
// name them as they were placed (a name taken there gets another one).
import { bytesToBase64 } from "../core/media/base64";
import { fileText } from "../core/media/fileReads";
import { placeFile, type PlaceOptions } from "../core/native/copy";
import { projfsApi } from "../core/native/projfs";
import { joinPath, lastPart, parentPath } from "./pathKey";
import { decoded, INLINE, joinRel } from "./three/gltfRefs";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** A reference made a path beside the source: POSIX roots keep their leading "/". */
function besideSource(srcDir: string, ref: string): string {
  const rel = joinRel(srcDir, ref);
  return srcDir.startsWith("/") ? `/${rel}` : rel;
}

export interface PlacedGltf {
  path: string;
  /** The size of the copy as written (its references may have been renamed). */
  size: number;
}

/**
 * Places the glTF at `src` into `dir` with every outside file it names; null
 * when it names none (or is no JSON), and the caller copies it as any file.
 * A named file that cannot be copied stays unnamed beside the copy: the
 * viewer then says which one is missing.
 */
export async function placeGltf(dir: string, src: string, opts: PlaceOptions = {}): Promise<PlacedGltf | null> {
  let json: Record<string, unknown>;
  try {
    json = JSON.parse(await fileText(src)) as Record<string, unknown>;
  } catch {
    return null;
  }
  const srcDir = parentPath(src);
  const srcRoot = besideSource(srcDir, "");
  const placed = new Map<string, string>();
  for (const key of ["buffers", "images"]) {
    const list = Array.isArray(json[key]) ? (json[key] as Record<string, unknown>[]) : [];
    for (const item of list) {
      const uri = text(item?.uri);
      if (uri === "" || INLINE.test(uri)) continue;
      const from = besideSource(srcDir, decoded(uri));
      // A file the model names outside its own folder is not taken along: a pasted or downloaded glTF could
      // otherwise copy any file of the user's into the project (and from there into a collect or a review).
      if (!from.startsWith(`${srcRoot}/`)) continue;
      if (!placed.has(from)) {
        if (opts.signal?.aborted) throw new Error("cancelled");
        const at = await placeFile(dir, from, false, opts.signal ? { signal: opts.signal } : {}).catch((e: unknown) => {
          if (opts.signal?.aborted) throw e;
          return null;
        });
        placed.set(from, text(at));
      }
      const name = lastPart(placed.get(from)!);
      if (name !== "") item.uri = encodeURI(name);
    }
  }
  if (placed.size === 0) return null;
  const bytes = new TextEncoder().encode(JSON.stringify(json));
  const out = await projfsApi.put(dir, lastPart(src), bytesToBase64(bytes));
  return { path: text(out.path) || joinPath(dir, lastPart(src)), size: bytes.length };
}
