// The outside files a glTF text names, and the flattening that lets a dropped
// glTF and its resources lie side by side in one folder.
/** A reference that names no outside file: inline data, a blob or a web address. */
export const INLINE = /^(data:|blob:|https?:)/i;

/** A reference URL-decoded; as written when it does not decode. */
export function decoded(uri: string): string {
  try {
    return decodeURIComponent(uri);
  } catch {
    return uri;
  }
}

function uriList(json: unknown): string[] {
  const rec = typeof json === "object" && json !== null ? (json as Record<string, unknown>) : {};
  const out: string[] = [];
  for (const key of ["buffers", "images"]) {
    const list = Array.isArray(rec[key]) ? (rec[key] as unknown[]) : [];
    for (const item of list) {
      const uri = (item as { uri?: unknown } | null)?.uri;
      if (typeof uri === "string" && uri !== "") out.push(uri);
    }
  }
  return out;
}

/** The buffer and image files the glTF needs beside it (URL-decoded, each once). */
export function gltfRefs(json: unknown): string[] {
  return [...new Set(uriList(json).filter((u) => !INLINE.test(u)).map(decoded))];
}

/** One flat file name for a reference: a leading "./" gone, every run of slashes a "_". */
export function flatName(ref: string): string {
  return ref.replace(/^\.\//, "").replace(/[\\/]+/g, "_");
}

/** A relative path with "." and ".." parts resolved and "/" separators. */
export function joinRel(dir: string, ref: string): string {
  const parts: string[] = [];
  for (const p of `${dir}/${ref}`.split(/[\\/]+/)) {
    if (p === "" || p === ".") continue;
    if (p === "..") parts.pop();
    else parts.push(p);
  }
  return parts.join("/");
}

export interface Flattened {
  /** The glTF text with each dropped reference renamed to its flat name. */
  text: string;
  /** Dropped files it uses: their path in the drop and the name they are imported under. */
  files: { rel: string; flat: string }[];
  /** References not among the dropped files. */
  missing: string[];
}

/**
 * Rewrites a dropped glTF (at `gltfRel` inside the drop) so that every
 * reference found among `dropped` (paths relative to the dropped folder)
 * points at its flat name.
 */
export function flattenGltf(text: string, gltfRel: string, dropped: ReadonlySet<string>): Flattened {
  const json = JSON.parse(text) as Record<string, unknown>;
  const dir = gltfRel.split("/").slice(0, -1).join("/");
  const files: Flattened["files"] = [];
  const missing: string[] = [];
  const seen = new Map<string, string>();
  for (const key of ["buffers", "images"]) {
    const list = Array.isArray(json[key]) ? (json[key] as Record<string, unknown>[]) : [];
    for (const item of list) {
      const uri = item?.uri;
      if (typeof uri !== "string" || uri === "" || INLINE.test(uri)) continue;
      const ref = decoded(uri);
      const rel = joinRel(dir, ref);
      if (!dropped.has(rel)) {
        if (!missing.includes(ref)) missing.push(ref);
        continue;
      }
      if (!seen.has(rel)) {
        seen.set(rel, flatName(ref));
        files.push({ rel, flat: flatName(ref) });
      }
      item.uri = encodeURI(seen.get(rel) as string);
    }
  }
  return { text: JSON.stringify(json), files, missing };
}
