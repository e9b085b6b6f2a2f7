// Window shots, calibration shots, occlusion and pixel dumps of the GPU frame.
import { desktopApi } from "../../core/native/desktop";
import { benchWrite, sleep } from "../io";

interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

function windowFacts() {
  return {
    innerW: window.innerWidth,
    innerH: window.innerHeight,
    outerW: window.outerWidth,
    outerH: window.outerHeight,
    screenX: window.screenX,
    screenY: window.screenY,
    dpr: window.devicePixelRatio,
  };
}

export async function windowShot(name: string, rect: Rect) {
  const shot = await desktopApi.appWindowShot();
  const file = `${name}.png.b64`;
  await benchWrite(file, shot.b64);
  return { file, how: shot.how, shotW: shot.width, shotH: shot.height, ...windowFacts(), rect };
}

function square(x: number, y: number, colour: string): HTMLDivElement {
  const el = document.createElement("div");
  el.style.cssText = `position:fixed;left:${x}px;top:${y}px;width:24px;height:24px;background:${colour};z-index:2147483647;pointer-events:none`;
  document.body.appendChild(el);
  return el;
}

/** Two coloured squares at known page positions, so an outside tool can map page to shot pixels. */
export async function calibrationShot(name: string) {
  const a = { x: 100, y: 100 };
  const b = { x: window.innerWidth - 140, y: window.innerHeight - 140 };
  const marks = [square(a.x, a.y, "rgb(37,201,113)"), square(b.x, b.y, "rgb(201,37,163)")];
  await sleep(700);
  let shot;
  try {
    shot = await desktopApi.appWindowShot();
  } finally {
    for (const m of marks) m.remove();
  }
  await sleep(300);
  const file = `${name}.png.b64`;
  await benchWrite(file, shot.b64);
  return { file, shotW: shot.width, shotH: shot.height, dpr: window.devicePixelRatio, innerW: window.innerWidth, innerH: window.innerHeight, a, b, size: 24 };
}

/** How far down the element's centre line something else covers it. */
export function occlusion(el: Element): number {
  const r = el.getBoundingClientRect();
  const x = r.left + r.width / 2;
  for (let y = Math.ceil(r.top); y < r.bottom; y++) {
    const hit = document.elementFromPoint(x, y);
    if (hit && el.contains(hit)) return y - r.top;
  }
  return 0;
}

export function base64(bytes: Uint8Array | Uint8ClampedArray): string {
  let text = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) text += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(text);
}

/** The GPU frame's RGBA pixels; null without a frame to read. */
export async function pixelDump(name: string): Promise<{ w: number; h: number } | null> {
  const frame = document.querySelector<HTMLCanvasElement>("canvas[data-gpu-frame]");
  if (!frame || frame.width === 0) return null;
  const copy = document.createElement("canvas");
  copy.width = frame.width;
  copy.height = frame.height;
  const ctx = copy.getContext("2d");
  if (!ctx) return null;
  ctx.drawImage(frame, 0, 0);
  const pixels = ctx.getImageData(0, 0, copy.width, copy.height).data;
  await benchWrite(`${name}.rgba.b64`, base64(pixels));
  return { w: copy.width, h: copy.height };
}
