// The eyedropper inside the page: over a cover that takes the pointer, the
// element under it (the cover skipped) gives a picture's pixel, an SVG
// shape's visible fill or stroke, a plain gradient or background colour, or
// a text's colour. A press picks, Escape gives up.
import { normaliseColour } from "./dropper";

function pixelOf(el: HTMLImageElement | HTMLVideoElement | HTMLCanvasElement, x: number, y: number): string | null {
  const r = el.getBoundingClientRect();
  const w = el instanceof HTMLImageElement ? el.naturalWidth : el instanceof HTMLVideoElement ? el.videoWidth : el.width;
  const h = el instanceof HTMLImageElement ? el.naturalHeight : el instanceof HTMLVideoElement ? el.videoHeight : el.height;
  if (!w || !h || r.width <= 0 || r.height <= 0) return null;
  const px = Math.floor(((x - r.left) / r.width) * w);
  const py = Math.floor(((y - r.top) / r.height) * h);
  try {
    const c = document.createElement("canvas");
    c.width = 1;
    c.height = 1;
    const ctx = c.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    ctx.drawImage(el, px, py, 1, 1, 0, 0, 1, 1);
    const [rr, gg, bb, aa] = ctx.getImageData(0, 0, 1, 1).data;
    if (aa === 0) return null;
    return normaliseColour(`rgb(${rr}, ${gg}, ${bb})`);
  } catch {
    // A picture of another origin cannot be read.
    return null;
  }
}

const firstColour = (v: string): string | null => {
  const m = /(#[0-9a-f]{3,8}\b|rgba?\([^)]*\))/i.exec(v);
  return m ? normaliseColour(m[1]!) : null;
};

/** The colour the page shows at (x, y), looking through `skip`. */
export function colourAt(x: number, y: number, skip: Element | null): string | null {
  for (const el of document.elementsFromPoint(x, y)) {
    if (skip && (el === skip || skip.contains(el))) continue;
    if (el instanceof HTMLImageElement || el instanceof HTMLVideoElement || el instanceof HTMLCanvasElement) {
      const c = pixelOf(el, x, y);
      if (c) return c;
      continue;
    }
    const cs = getComputedStyle(el);
    if (el instanceof SVGElement && !(el instanceof SVGSVGElement)) {
      if (el.classList.contains("cv-hit")) continue;
      const fill = cs.fill && cs.fill !== "none" ? firstColour(cs.fill) : null;
      if (fill) return fill;
      const stroke = cs.stroke && cs.stroke !== "none" ? firstColour(cs.stroke) : null;
      if (stroke) return stroke;
      continue;
    }
    if (cs.backgroundImage && cs.backgroundImage !== "none") {
      const c = firstColour(cs.backgroundImage);
      if (c) return c;
    }
    const bg = normaliseColour(cs.backgroundColor);
    if (bg) return bg;
    if (el.childNodes.length && [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent?.trim())) {
      const c = normaliseColour(cs.color);
      if (c) return c;
    }
  }
  return null;
}

/** Starts the page's dropper: `show` follows the pointer with the colour there; `done` gets the pick or null. */
export function startPageDropper(show: (x: number, y: number, hex: string | null) => void, done: (hex: string | null) => void): () => void {
  const cover = document.createElement("div");
  cover.className = "cv-dropcover";
  cover.setAttribute("data-dropper-cover", "");
  document.body.appendChild(cover);
  let over = false;
  const end = (hex: string | null) => {
    if (over) return;
    over = true;
    cover.remove();
    window.removeEventListener("keydown", key, true);
    done(hex);
  };
  const key = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    end(null);
  };
  cover.addEventListener("pointermove", (e) => show(e.clientX, e.clientY, colourAt(e.clientX, e.clientY, cover)));
  cover.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    e.stopPropagation();
    end(e.button === 0 ? colourAt(e.clientX, e.clientY, cover) : null);
  });
  window.addEventListener("keydown", key, true);
  return () => end(null);
}
