// The emoji standing for a file by its type and extension.
const BY_EXT: readonly [readonly string[], string][] = [
  [["pdf"], "📕"],
  [["zip", "rar", "7z", "tar", "gz"], "🗜"],
  [["ai", "eps"], "🅰"],
  [["psd", "psb"], "🖌"],
  [["blend"], "🌀"],
  [["aep", "prproj", "drp"], "🎬"],
  [["mp4", "mov", "avi", "mkv"], "🎞"],
  [["mp3", "wav", "aiff"], "🎵"],
  [["doc", "docx", "rtf", "txt", "md"], "📄"],
  [["xls", "xlsx", "csv"], "📊"],
  [["ttf", "otf", "woff", "woff2"], "🔤"],
];

export function fileIcon(name: string, type: string): string {
  if (type.startsWith("image/")) return "🖼";
  if (type === "application/pdf") return "📕";
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  return BY_EXT.find(([exts]) => exts.includes(ext))?.[1] ?? "📎";
}
