// What every part of the SVG writer shares: short numbers, escaped text,
// checked colours and picture data, and the numbered shared definitions.

/** Numbers as short as they can be written. */
export const fmt = (v: number): string => String(Math.round(v * 100) / 100);
export const esc = (v: string): string => v.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
const HEX = /^#[0-9a-fA-F]{3,8}$/;
export const colour = (v: unknown, fallback: string): string => (typeof v === "string" && HEX.test(v) ? v : fallback);
/** Picture data the file may carry: raster bytes only, never a document that could run or load anything. */
export const SAFE_DATA = /^data:image\/(png|jpeg|webp|gif);base64,[A-Za-z0-9+/=]+$/;

export class Defs {
  private n = 0;
  readonly parts: string[] = [];
  add(kind: string, body: (id: string) => string): string {
    const id = `${kind}${++this.n}`;
    this.parts.push(body(id));
    return id;
  }
}

/** The content inside a group that applies one attribute (a filter, a clip path, a mask) by its definition's id. */
export const wrapped = (attr: "filter" | "clip-path" | "mask", id: string, inner: string): string => `<g ${attr}="url(#${id})">${inner}</g>`;
