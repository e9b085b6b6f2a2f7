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
