// Record ids made by the interface: random base-36 characters, then the last
// three base-36 digits of the clock, so that ids made in one burst still differ.
export function uid(): string {
  const random = Math.random().toString(36).slice(2, 9);
  const clock = Date.now().toString(36).slice(-3);
  return random + clock;
}

/** The current time as the ISO text stored in records. */
export function nowIso(): string {
  return new Date().toISOString();
}

/** A random version-4 UUID; made from getRandomValues, which every page has, secure or not. */
export function uuid(): string {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
