// Colours that reach a page filter, a drawing or an encoder filter text: only
// "#rrggbb" passes, anything else takes the caller's default. Records come
// with pasted and imported projects, so a colour is never trusted as text.
const HEX6 = /^#[0-9a-fA-F]{6}$/;

export function safeHex(value: unknown, dflt: string): string {
  return typeof value === "string" && HEX6.test(value) ? value.toLowerCase() : dflt.toLowerCase();
}

/** The three channels 0..255 of a checked colour. */
export function hexRgb(value: unknown, dflt: string): [number, number, number] {
  const h = safeHex(value, dflt);
  return [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16)];
}

/** The colour as the encoder's 0xRRGGBB. */
export const ffColour = (value: unknown, dflt: string): string => "0x" + safeHex(value, dflt).slice(1).toUpperCase();
