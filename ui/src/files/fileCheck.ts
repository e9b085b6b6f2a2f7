// Whether a file's bytes are what its extension claims: models are parsed far
// enough to know they hold geometry, pictures are told by their signature.
// A file that fails is refused before anything is copied into the work.
import { t, type TextKey } from "../core/texts";
import { extOf } from "../core/media/kinds";

/** Why the bytes are not of the claimed kind: the kind's name and the fault, both in words. */
export interface BadBytes {
  kind: string;
  why: string;
}

const ascii = (bytes: Uint8Array, at: number, text: string): boolean => {
  if (bytes.length < at + text.length) return false;
  for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
};
const u32 = (bytes: Uint8Array, at: number): number =>
  bytes.length < at + 4 ? -1 : (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16)) + bytes[at + 3]! * 0x1000000;
const starts = (bytes: Uint8Array, sig: readonly number[], at = 0): boolean => sig.every((b, i) => bytes[at + i] === b);

// A text format must not hold NUL bytes or broken UTF-8.
function textOf(bytes: Uint8Array): string | null {
  if (bytes.includes(0)) return null;
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

const fault = (key: TextKey, params?: Record<string, string | number>): string => t(key, params);

// --- models ---------------------------------------------------------------

// Every statement of the OBJ format and of its free-form part; anything else is not OBJ.
const OBJ_WORDS = new Set([
  "v", "vt", "vn", "vp", "f", "fo", "l", "p", "o", "g", "s", "mg", "usemtl", "mtllib", "usemap", "maplib",
  "cstype", "deg", "bmat", "step", "curv", "curv2", "surf", "parm", "trim", "hole", "scrv", "sp", "end",
  "con", "lod", "bevel", "c_interp", "d_interp", "shadow_obj", "trace_obj", "ctech", "stech", "call", "csh",
]);

/** The fault of an OBJ text, or null when it parses and draws at least one face or line. */
export function objFault(text: string): string | null {
  let vertices = 0;
  let shapes = 0;
  const lines = text.split(/\r?\n/);
  for (let i = 0; i < lines.length; i++) {
    let line = lines[i]!;
    // A trailing backslash joins the next line.
    while (line.endsWith("\\") && i + 1 < lines.length) line = line.slice(0, -1) + " " + lines[++i]!;
    const trimmed = line.trim();
    if (trimmed === "" || trimmed.startsWith("#")) continue;
    const parts = trimmed.split(/\s+/);
    const word = parts[0]!;
    const row = i + 1;
    if (!OBJ_WORDS.has(word)) return fault("d3.check.obj_line", { v0: row, v1: trimmed.slice(0, 40) });
    if (word === "v") {
      const xyz = parts.slice(1, 4).map(Number);
      if (xyz.length < 3 || xyz.some((n) => !Number.isFinite(n))) return fault("d3.check.obj_vertex", { v0: row });
      vertices += 1;
    } else if (word === "f" || word === "fo" || word === "l" || word === "p") {
      const corners = parts.slice(1);
      const least = word === "p" ? 1 : word === "l" ? 2 : 3;
      if (corners.length < least) return fault("d3.check.obj_short", { v0: row });
      for (const c of corners) {
        // 1-based; a negative index counts back from the last vertex read.
        const first = c.split("/")[0] ?? "";
        if (!/^-?\d+$/.test(first)) return fault("d3.check.obj_line", { v0: row, v1: trimmed.slice(0, 40) });
        const n = Number(first);
        const index = n < 0 ? vertices + n + 1 : n;
        if (n === 0 || index < 1 || index > vertices) return fault("d3.check.obj_ref", { v0: row, v1: first, v2: vertices });
      }
      // Only faces make a mesh the viewer can draw.
      if (word === "f" || word === "fo") shapes += 1;
    }
  }
  return shapes > 0 ? null : fault("d3.check.obj_empty");
}

// A glTF document needs its asset block with a 2.x version.
function gltfJsonFault(text: string): { fault: string } | { json: Record<string, unknown> } {
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch {
    return { fault: fault("d3.check.json") };
  }
  if (typeof json !== "object" || json === null || Array.isArray(json)) return { fault: fault("d3.check.json") };
  const asset = (json as Record<string, unknown>).asset;
  const version = typeof asset === "object" && asset !== null ? (asset as Record<string, unknown>).version : undefined;
  if (typeof version !== "string") return { fault: fault("d3.check.gltf_asset") };
  if (!/^2\.\d+$/.test(version)) return { fault: fault("d3.check.gltf_version", { v0: version }) };
  return { json: json as Record<string, unknown> };
}

// Bytes a base64 text of that length decodes to, or -1 when it is not base64.
function base64Length(data: string): number {
  const clean = data.replace(/\s+/g, "");
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(clean) || clean.length % 4 === 1) return -1;
  const pad = clean.endsWith("==") ? 2 : clean.endsWith("=") ? 1 : 0;
  return Math.floor((clean.length * 3) / 4) - pad;
}

/** The fault of a glTF text, or null; its embedded buffers must hold the bytes they declare. */
export function gltfFault(text: string): string | null {
  const read = gltfJsonFault(text);
  if ("fault" in read) return read.fault;
  const buffers = Array.isArray(read.json.buffers) ? read.json.buffers : [];
  for (let i = 0; i < buffers.length; i++) {
    const b = buffers[i] as Record<string, unknown> | null;
    const uri = typeof b?.uri === "string" ? b.uri : "";
    const want = typeof b?.byteLength === "number" ? b.byteLength : 0;
    const m = /^data:[^,]*?;base64,(.*)$/s.exec(uri);
    if (!m) continue;
    const have = base64Length(m[1]!);
    if (have < 0) return fault("d3.check.gltf_base64", { v0: i });
    if (have < want) return fault("d3.check.gltf_short", { v0: i, v1: want, v2: have });
  }
  return null;
}

/** The fault of a binary glTF, or null: header, length and a JSON chunk that is a glTF document. */
export function glbFault(bytes: Uint8Array, size = bytes.length): string | null {
  if (!ascii(bytes, 0, "glTF")) return fault("d3.check.signature", { v0: "glTF" });
  const version = u32(bytes, 4);
  if (version !== 2) return fault("d3.check.glb_version", { v0: version });
  const length = u32(bytes, 8);
  if (length !== size) return fault("d3.check.glb_length", { v0: length, v1: size });
  const chunk = u32(bytes, 12);
  if (!ascii(bytes, 16, "JSON") || chunk <= 0 || 20 + chunk > size) return fault("d3.check.glb_chunk");
  if (bytes.length < 20 + chunk) return null;
  const text = textOf(bytes.subarray(20, 20 + chunk));
  if (text === null) return fault("d3.check.json");
  const read = gltfJsonFault(text);
  return "fault" in read ? read.fault : null;
}

function stlFault(bytes: Uint8Array, size: number): string | null {
  const count = u32(bytes, 80);
  if (count > 0 && 84 + 50 * count === size) return null;
  const head = textOf(bytes.subarray(0, Math.min(bytes.length, 4096)));
  if (head !== null && /^\s*solid\b/.test(head) && /\bfacet\b/.test(head)) return null;
  return fault("d3.check.stl");
}

function plyFault(bytes: Uint8Array): string | null {
  const head = new TextDecoder("latin1").decode(bytes.subarray(0, Math.min(bytes.length, 4096)));
  if (!/^ply\r?\n/.test(head)) return fault("d3.check.signature", { v0: "ply" });
  if (!/\bend_header\b/.test(head)) return fault("d3.check.ply_header");
  if (!/\belement\s+vertex\s+[1-9]/.test(head)) return fault("d3.check.ply_empty");
  return null;
}

// --- the table --------------------------------------------------------------

type Check = (bytes: Uint8Array, size: number) => string | null;

const signature = (name: string, ...sigs: (readonly number[] | string)[]): Check => (bytes) =>
  sigs.some((s) => (typeof s === "string" ? ascii(bytes, 0, s) : starts(bytes, s))) ? null : fault("d3.check.signature", { v0: name });

const isoBox = (brands: readonly string[]): Check => (bytes) =>
  ascii(bytes, 4, "ftyp") && brands.some((b) => ascii(bytes, 8, b) || new TextDecoder("latin1").decode(bytes.subarray(16, 64)).includes(b))
    ? null
    : fault("d3.check.signature", { v0: "ftyp" });

const svg: Check = (bytes) => {
  const head = bytes.subarray(0, Math.min(bytes.length, 4096));
  return head.includes(0) || !/<svg[\s>]/i.test(new TextDecoder().decode(head)) ? fault("d3.check.svg") : null;
};

const fbx: Check = (bytes) => {
  if (ascii(bytes, 0, "Kaydara FBX Binary")) return null;
  const head = textOf(bytes.subarray(0, Math.min(bytes.length, 8192)));
  return head !== null && /FBXHeaderExtension|FBXVersion/.test(head) ? null : fault("d3.check.signature", { v0: "FBX" });
};

const text = (inner: (text: string) => string | null): Check => (bytes) => {
  const value = textOf(bytes);
  return value === null ? fault("d3.check.binary") : inner(value);
};

interface Kind {
  label: TextKey;
  check: Check;
  /** Needs every byte; the others are judged by the first HEAD_BYTES. */
  whole?: boolean;
}

const JPEG = [0xff, 0xd8, 0xff] as const;
const KINDS: Record<string, Kind> = {
  obj: { label: "d3.kind.obj", check: text(objFault), whole: true },
  gltf: { label: "d3.kind.gltf", check: text(gltfFault), whole: true },
  glb: { label: "d3.kind.glb", check: glbFault, whole: true },
  stl: { label: "d3.kind.stl", check: stlFault },
  ply: { label: "d3.kind.ply", check: plyFault },
  fbx: { label: "d3.kind.fbx", check: fbx },
  blend: { label: "d3.kind.blend", check: signature("BLENDER", "BLENDER", [0x1f, 0x8b], [0x28, 0xb5, 0x2f, 0xfd]) },
  usdc: { label: "d3.kind.usd", check: signature("PXR-USDC", "PXR-USDC") },
  usda: { label: "d3.kind.usd", check: signature("#usda", "#usda") },
  usd: { label: "d3.kind.usd", check: signature("PXR-USDC", "PXR-USDC", "#usda") },
  usdz: { label: "d3.kind.usd", check: signature("ZIP", "PK\u0003\u0004") },
  png: { label: "d3.kind.png", check: signature("PNG", [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]) },
  jpg: { label: "d3.kind.jpeg", check: signature("JPEG", JPEG) },
  jpeg: { label: "d3.kind.jpeg", check: signature("JPEG", JPEG) },
  jfif: { label: "d3.kind.jpeg", check: signature("JPEG", JPEG) },
  gif: { label: "d3.kind.gif", check: signature("GIF", "GIF87a", "GIF89a") },
  webp: { label: "d3.kind.webp", check: (b) => (ascii(b, 0, "RIFF") && ascii(b, 8, "WEBP") ? null : fault("d3.check.signature", { v0: "WEBP" })) },
  bmp: { label: "d3.kind.bmp", check: signature("BM", "BM") },
  tif: { label: "d3.kind.tiff", check: signature("TIFF", "II*\u0000", "MM\u0000*") },
  tiff: { label: "d3.kind.tiff", check: signature("TIFF", "II*\u0000", "MM\u0000*") },
  ico: { label: "d3.kind.ico", check: signature("ICO", [0, 0, 1, 0]) },
  avif: { label: "d3.kind.avif", check: isoBox(["avif", "avis"]) },
  heic: { label: "d3.kind.heic", check: isoBox(["heic", "heix", "mif1", "msf1", "heim", "heis", "hevc", "hevx"]) },
  heif: { label: "d3.kind.heic", check: isoBox(["heic", "heix", "mif1", "msf1", "heim", "heis", "hevc", "hevx"]) },
  svg: { label: "d3.kind.svg", check: svg },
  hdr: { label: "d3.kind.hdr", check: signature("RADIANCE", "#?RADIANCE", "#?RGBE") },
  exr: { label: "d3.kind.exr", check: signature("OpenEXR", [0x76, 0x2f, 0x31, 0x01]) },
  dpx: { label: "d3.kind.dpx", check: signature("SDPX", "SDPX", "XPDS") },
  jxl: { label: "d3.kind.jxl", check: signature("JXL", [0xff, 0x0a], [0, 0, 0, 0x0c, 0x4a, 0x58, 0x4c, 0x20]) },
  jp2: { label: "d3.kind.jp2", check: signature("JP2", [0, 0, 0, 0x0c, 0x6a, 0x50, 0x20, 0x20]) },
  j2k: { label: "d3.kind.jp2", check: signature("J2K", [0xff, 0x4f, 0xff, 0x51]) },
  pbm: { label: "d3.kind.pnm", check: signature("P1/P4", "P1", "P4") },
  pgm: { label: "d3.kind.pnm", check: signature("P2/P5", "P2", "P5") },
  ppm: { label: "d3.kind.pnm", check: signature("P3/P6", "P3", "P6") },
  pnm: { label: "d3.kind.pnm", check: signature("P1…P6", "P1", "P2", "P3", "P4", "P5", "P6") },
};

/** Enough of the start of a file for every signature and header above. */
export const HEAD_BYTES = 8192;

/** Whether the bytes of a file of this name are checked, and whether all of them are needed. */
export function checkNeeds(name: string): "none" | "head" | "whole" {
  const kind = KINDS[extOf(name)];
  return !kind ? "none" : kind.whole ? "whole" : "head";
}

/**
 * The fault of a file of this name, or null when its bytes are of its kind (or its kind has
 * no signature to check). `bytes` holds the whole file, or at least its head when only that
 * is needed; `size` is the whole file's length.
 */
export function bytesFault(name: string, bytes: Uint8Array, size = bytes.length): BadBytes | null {
  const kind = KINDS[extOf(name)];
  if (!kind) return null;
  if (size === 0) return { kind: t(kind.label), why: fault("d3.check.empty") };
  const why = kind.check(bytes, size);
  return why === null ? null : { kind: t(kind.label), why };
}

/** The refusal shown for a file whose bytes are not of its kind. */
export const refusalText = (name: string, bad: BadBytes): string => t("d3.check.refused", { v0: name, v1: bad.kind, v2: bad.why });
