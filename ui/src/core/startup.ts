// The page's time stamps on its way to the first usable frame, handed to the
// native side once, when that frame is on screen.
import { shellApi } from "./native/shell";

const PREFIX = "qn:";
let reported = false;

/** Notes a step of the start under `name`. */
export function markStartup(name: string): void {
  try {
    performance.mark(PREFIX + name);
  } catch {
    /* a page without the performance timeline simply has fewer stamps */
  }
}

interface PageMark {
  name: string;
  at: number;
}

// Pages without the timeline (the test DOM among them) have no entries.
function entries(type: string): PerformanceEntryList {
  return typeof performance.getEntriesByType === "function" ? performance.getEntriesByType(type) : [];
}

function collect(): PageMark[] {
  const origin = performance.timeOrigin;
  const out: PageMark[] = [];
  const add = (name: string, ms: number | undefined) => {
    if (typeof ms === "number" && ms > 0) out.push({ name, at: origin + ms });
  };
  const nav = entries("navigation")[0] as PerformanceNavigationTiming | undefined;
  add("fetch", nav?.fetchStart);
  add("html", nav?.responseEnd);
  const scripts = entries("resource") as PerformanceResourceTiming[];
  for (const kind of ["script", "link", "css"]) {
    const last = scripts.filter((r) => r.initiatorType === kind).reduce((m, r) => Math.max(m, r.responseEnd), 0);
    add(kind === "script" ? "scripts" : "styles", last || undefined);
  }
  add("dom", nav?.domContentLoadedEventEnd);
  for (const paint of entries("paint")) add(paint.name, paint.startTime);
  for (const mark of entries("mark")) {
    if (mark.name.startsWith(PREFIX)) add(mark.name.slice(PREFIX.length), mark.startTime);
  }
  out.sort((a, b) => a.at - b.at);
  return out;
}

/** Once the frame that shows the work is painted, tells the native side (once per run). */
export function reportUsableFrame(): void {
  if (reported) return;
  reported = true;
  // The second animation frame begins after the first one was presented.
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      const marks = collect();
      marks.push({ name: "usable", at: performance.timeOrigin + performance.now() });
      shellApi.startupReady(marks).catch(() => undefined);
    }),
  );
}
