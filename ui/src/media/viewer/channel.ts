// The viewer's channel and exposure: a single channel copied to red, green
// and blue through a colour matrix (alpha as grey on black), and the
// exposure in stops as a brightness factor. View only: the export never sees it.

export type Channel = "rgb" | "r" | "g" | "b" | "alpha";
export const CHANNELS: readonly Channel[] = ["rgb", "r", "g", "b", "alpha"];

const ROWS: Record<Exclude<Channel, "rgb">, string> = {
  r: "1 0 0 0 0",
  g: "0 1 0 0 0",
  b: "0 0 1 0 0",
  alpha: "0 0 0 1 0",
};

/** The colour matrix values of a single channel shown as grey, opaque; null for all channels. */
export function channelMatrix(channel: Channel): string | null {
  if (channel === "rgb" || !ROWS[channel]) return null;
  const row = ROWS[channel];
  return `${row} ${row} ${row} 0 0 0 0 1`;
}

/** The brightness factor of an exposure in stops, rounded to 3 decimals; null at 0. */
export const exposureFactor = (e: number): number | null => (Number.isFinite(e) && e !== 0 ? Math.round(2 ** e * 1000) / 1000 : null);

/** The page filter text of both, referring to the matrix filter by its id. */
export function channelFilter(channel: Channel, exposure: number, matrixId: string): string {
  const parts = [channelMatrix(channel) ? `url(#${matrixId})` : "", exposureFactor(exposure) !== null ? `brightness(${exposureFactor(exposure)})` : ""];
  return parts.filter(Boolean).join(" ");
}
