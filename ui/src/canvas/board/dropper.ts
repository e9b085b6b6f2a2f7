// The eyedropper: the screen-wide picker of the native side when it is
// there, else the dropper inside the page. A native side without the
// picker answers that the command is not found; the page's own dropper
// then takes over without a word.
export interface DropperHost {
  screenPickAvailable(): Promise<boolean>;
  /** The colour picked on the screen, null when cancelled. */
  screenPick(): Promise<string | null>;
  /** Starts the in-page dropper; answers its stop. */
  pagePick(done: (hex: string | null) => void): () => void;
  warn?(text: string): void;
}

/** Lower-case "#rrggbb" of a CSS colour text ("#abc", "#aabbcc", "rgb(…)", "rgba(…)"), or null. */
export function normaliseColour(v: string | null | undefined): string | null {
  if (typeof v !== "string") return null;
  const s = v.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})([0-9a-f]{2})?$/.exec(s);
  if (hex) return `#${hex[1]!.length === 3 ? [...hex[1]!].map((c) => c + c).join("") : hex[1]}`;
  const rgb = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:[\s,/]+([\d.]+%?))?\s*\)$/.exec(s);
  if (!rgb) return null;
  if (rgb[4] !== undefined && parseFloat(rgb[4]) === 0) return null;
  return `#${[rgb[1], rgb[2], rgb[3]].map((c) => Math.max(0, Math.min(255, Math.round(Number(c)))).toString(16).padStart(2, "0")).join("")}`;
}

const notFound = (e: unknown): boolean => /not found/i.test(e instanceof Error ? e.message : String(e));

/** Starts picking; `done` gets the colour or null. Answers the stop (Escape). */
export function dropperStart(host: DropperHost, done: (hex: string | null) => void): () => void {
  let over = false;
  let stopPage: (() => void) | null = null;
  const finish = (hex: string | null) => {
    if (over) return;
    over = true;
    stopPage?.();
    done(hex);
  };
  const inPage = () => {
    if (over) return;
    stopPage = host.pagePick((hex) => finish(normaliseColour(hex)));
  };
  void host
    .screenPickAvailable()
    .catch(() => false)
    .then(async (available) => {
      if (over) return;
      if (!available) return inPage();
      try {
        const hex = await host.screenPick();
        finish(normaliseColour(hex));
      } catch (e) {
        if (!notFound(e)) host.warn?.(e instanceof Error ? e.message : String(e));
        inPage();
      }
    });
  return () => finish(null);
}
