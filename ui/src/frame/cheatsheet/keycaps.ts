// A key text drawn as key caps: alternatives split at " / ", " или " and
// " or ", keys at "+". Anything that does not look like a few short key
// names (a sentence such as "Протянуть по пустому месту") stays text.
export interface KeyAlternative {
  /** Null when the alternative is shown as plain (italic) text. */
  readonly caps: readonly { readonly text: string; readonly modifier: boolean }[] | null;
  readonly text: string;
}

const MODIFIERS = new Set(["Ctrl", "Cmd", "Shift", "Alt", "Option", "Win", "⌘", "⌥", "⇧", "⌃"]);
const MAC_SYMBOL = /([⌘⌥⇧⌃])/;

function splitKeys(alt: string, mac: boolean): string[] {
  const parts = alt.split("+");
  if (!mac) return parts;
  return parts.flatMap((p) => p.split(MAC_SYMBOL).filter((x) => x !== ""));
}

export function keyCaps(text: string, mac: boolean): KeyAlternative[] {
  return text.split(/ \/ | или | or /).map((alt) => {
    const keys = splitKeys(alt, mac);
    const fits = keys.length > 0 && keys.every((k) => k !== "" && k.length <= 12 && !/\s/.test(k));
    return { text: alt, caps: fits ? keys.map((k) => ({ text: k, modifier: MODIFIERS.has(k) })) : null };
  });
}
