// What kind of file a name or a MIME type stands for, and the folder of the
// work where files of that kind go.
export type FileKind = "font" | "image" | "video" | "audio" | "model" | "document";

const EXT: Record<Exclude<FileKind, "document">, readonly string[]> = {
  font: ["ttf", "otf", "woff", "woff2"],
  image: [
    "jpg", "jpeg", "png", "gif", "webp", "bmp", "svg", "heic", "heif", "avif", "ico", "jfif", "tif", "tiff", "exr",
    "dpx", "tga", "targa", "jxl", "jp2", "j2k", "pbm", "pgm", "ppm", "pnm", "hdr",
  ],
  video: ["mp4", "mov", "webm", "mkv", "avi", "m4v", "mpg", "mpeg", "wmv"],
  audio: ["mp3", "wav", "aiff", "aif", "flac", "ogg", "m4a", "aac"],
  model: ["glb", "gltf", "fbx", "obj", "stl", "ply", "usd", "usda", "usdc", "usdz", "blend"],
};

/** The file-name extensions of a kind, as the library tells them apart. */
export const extensionsOf = (kind: Exclude<FileKind, "document">): readonly string[] => EXT[kind];

const byExt = new Map<string, FileKind>(
  (Object.entries(EXT) as [FileKind, readonly string[]][]).flatMap(([kind, list]) => list.map((e) => [e, kind] as const)),
);

const FOLDER: Record<FileKind, string> = {
  font: "Исходники/Шрифты",
  audio: "Исходники/Звук",
  video: "Исходники/Видео",
  image: "Исходники/Картинки",
  model: "Исходники/3D",
  document: "Исходники/Документы",
};

export const GEN_FOLDER = "Генерации";

/** The extension in lower case, without the dot; "" when the name has none. */
export function extOf(name: string): string {
  const base = name.split(/[\\/]/).pop() ?? "";
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : "";
}

export function kindOf(name: string, mime = ""): FileKind {
  const known = byExt.get(extOf(name));
  // A video container that holds sound alone is typed so when it is read.
  if (known === "video" && mime.startsWith("audio/")) return "audio";
  if (known) return known;
  if (mime.startsWith("image/")) return "image";
  if (mime.startsWith("video/")) return "video";
  if (mime.startsWith("audio/")) return "audio";
  return "document";
}

export function kindFolder(name: string, mime = ""): string {
  return FOLDER[kindOf(name, mime)];
}

const MIME: Record<string, string> = {
  jpg: "image/jpeg", jpeg: "image/jpeg", jfif: "image/jpeg", png: "image/png", gif: "image/gif", webp: "image/webp",
  bmp: "image/bmp", svg: "image/svg+xml", avif: "image/avif", ico: "image/x-icon", tif: "image/tiff", tiff: "image/tiff",
  heic: "image/heic", heif: "image/heif", mp4: "video/mp4", m4v: "video/mp4", mov: "video/quicktime",
  webm: "video/webm", mkv: "video/x-matroska", avi: "video/x-msvideo", mpg: "video/mpeg", mpeg: "video/mpeg",
  wmv: "video/x-ms-wmv", mp3: "audio/mpeg", wav: "audio/wav", aif: "audio/aiff", aiff: "audio/aiff",
  flac: "audio/flac", ogg: "audio/ogg", m4a: "audio/mp4", aac: "audio/aac", pdf: "application/pdf",
  glb: "model/gltf-binary", gltf: "model/gltf+json", obj: "model/obj", stl: "model/stl",
  ttf: "font/ttf", otf: "font/otf", woff: "font/woff", woff2: "font/woff2",
};

/** The MIME type of a file name; "" when its extension is not known. */
export function mimeOf(name: string): string {
  return MIME[extOf(name)] ?? "";
}
