// The cursors every zoomable board shows, made once: the link cursor is a
// small drawn ring with a tail so that it reads apart from the crosshair.
const linkSvg =
  "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><circle cx='7' cy='7' r='4' fill='none' stroke='white' stroke-width='3'/><circle cx='7' cy='7' r='4' fill='none' stroke='black' stroke-width='1.5'/><path d='M10 10 L20 20' stroke='white' stroke-width='3'/><path d='M10 10 L20 20' stroke='black' stroke-width='1.5'/></svg>";

export const boardCursors = {
  default: "default",
  grabbing: "grabbing",
  copy: "copy",
  notAllowed: "not-allowed",
  link: `url("data:image/svg+xml,${encodeURIComponent(linkSvg)}") 7 7, crosshair`,
  resizeX: "ew-resize",
} as const;
