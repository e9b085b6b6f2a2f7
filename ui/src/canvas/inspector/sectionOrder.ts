// The order of the inspector's sections: the user's saved order for what
// applies, the rest placed after their nearest placed predecessor in the
// kind's default order.
export const FRAME_ORDER = ["params", "fill", "stroke", "blend", "effects", "color", "neuro", "export", "presets"] as const;
export const ITEM_ORDER = [
  "brush", "genNode", "genfill", "review", "worldlabs", "group", "nodeGroup", "mask", "masked", "params", "contour", "node", "text", "textbox", "textpath",
  "fill", "textColors", "layerMasks", "neuro", "color", "effects", "blend", "stroke", "export", "presets",
] as const;

export const defaultOrder = (kind: string): readonly string[] => (kind === "frame" ? FRAME_ORDER : ITEM_ORDER);

/** The sections that apply, arranged by the saved order and the default order. */
export function arrangeSections(apply: readonly string[], saved: readonly string[], dflt: readonly string[]): string[] {
  const wanted = new Set(apply);
  const out: string[] = [];
  for (const key of saved) if (wanted.has(key) && !out.includes(key)) out.push(key);
  const rest = apply.filter((k) => !out.includes(k));
  // In default order, so that a key's predecessors are placed before it is.
  const known = rest.filter((k) => dflt.includes(k)).sort((a, b) => dflt.indexOf(a) - dflt.indexOf(b));
  for (const key of known) {
    const before = dflt.slice(0, dflt.indexOf(key)).reverse().find((k) => out.includes(k));
    if (before === undefined) out.unshift(key);
    else out.splice(out.indexOf(before) + 1, 0, key);
  }
  for (const key of rest) if (!dflt.includes(key)) out.push(key);
  return out;
}

/** The whole order after moving `key` to stand before `before` (or last). */
export function moveSection(order: readonly string[], key: string, before: string | null): string[] {
  const out = order.filter((k) => k !== key);
  const at = before === null ? -1 : out.indexOf(before);
  out.splice(at < 0 ? out.length : at, 0, key);
  return out;
}
