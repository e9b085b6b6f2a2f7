// Guards installed once at start so that the web view behaves like a desktop
// program: no stray file drops, no browser shortcuts or context menu, a text
// copy that area handlers leave alone, and a record of uncaught errors.
import { installKeyLog, logAction } from "../../core/actionlog";
import { crashApi } from "../../core/native/projects";
import { machineApi } from "../../core/native/shell";
import { platformIsMac } from "../../core/texts";
import { installAeKeyListener } from "../../core/hotkeys/aeRegistry";
import { diagLines } from "../../core/diagLines";

export interface GuardOptions {
  mac?: boolean;
  /** Release builds also keep F5 and Ctrl+R from reloading the page. */
  release?: boolean;
  /** Sends the first crash of the run to the native side. */
  reportCrash?: (errorType: string, message: string) => void;
}

const ERROR_LIST_MAX = 20;
const errors: string[] = [];
let crashSent = false;
let reportCrash: GuardOptions["reportCrash"];

export function recentErrors(): readonly string[] {
  return errors;
}

function cut(text: string, n: number): string {
  return text.length > n ? text.slice(0, n) : text;
}

function describe(error: unknown, stackChars: number): string {
  if (error instanceof Error) {
    return `${error.name}: ${error.message} ${cut(error.stack ?? "", stackChars)}`;
  }
  return String(error);
}

function errorText(error: unknown): string {
  let text = describe(error, 2000);
  const cause = error instanceof Error ? (error as Error & { cause?: unknown }).cause : undefined;
  if (cause !== undefined && cause !== null) text += ` cause: ${describe(cause, 1500)}`;
  return text;
}

/** The short type word of a thrown value, for the action log. */
/** A rendering error of the whole interface, with the components it passed through. */
export function reportRenderError(kind: "unhandled_exception" | "recoverable_render", error: unknown, componentStack?: string): void {
  const components = componentStack ? ` components: ${cut(componentStack.trim(), 800)}` : "";
  reportError(kind, errorText(error) + components, errorType(error));
}

export function errorType(error: unknown): string {
  if (error instanceof Error) return error.name || "Error";
  return error === null ? "null" : typeof error;
}

/**
 * Notes an error of kind "unhandled_exception", "unhandled_rejection" or a
 * rendering error; `type` is the thrown value's type word.
 */
export function reportError(kind: string, text: string, type: string = kind): void {
  if (text.includes("rkn_pending:")) return;
  const full = [text, ...diagLines()].join("\n");
  const time = new Date().toISOString().slice(11, 19);
  errors.push(`${time} ${kind}: ${cut(full, 600)}`);
  if (errors.length > ERROR_LIST_MAX) errors.splice(0, errors.length - ERROR_LIST_MAX);
  logAction(undefined, "error", kind === "unhandled_rejection" ? "error.rejection" : "error.unhandled", { type }, false);
  if (crashSent || !reportCrash) return;
  crashSent = true;
  try {
    reportCrash(kind, cut(full, 3000));
  } catch {
    // Reporting is best effort.
  }
}

function carriesFiles(e: DragEvent): boolean {
  const types = e.dataTransfer?.types;
  if (!types) return false;
  return Array.from(types).some((type) => type === "Files" || type === "application/x-moz-file");
}

function editable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || target.isContentEditable || target.closest("[contenteditable=''],[contenteditable='true']") !== null;
}

function selectedText(): string {
  const active = document.activeElement;
  if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) {
    try {
      const { selectionStart: a, selectionEnd: b } = active;
      return a !== null && b !== null ? active.value.slice(a, b) : "";
    } catch {
      return ""; // inputs without a selection (number, email…) throw
    }
  }
  return window.getSelection()?.toString() ?? "";
}

/** Browser shortcuts the page swallows. */
export function blockedKey(e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "altKey">, mac: boolean, release: boolean): boolean {
  const mod = mac ? e.metaKey : e.ctrlKey;
  const letter = e.code.startsWith("Key") ? e.code.slice(3) : e.key.toUpperCase();
  if (mod && !e.altKey && (letter === "J" || letter === "U")) return true;
  if (!mac && e.ctrlKey && !e.altKey && letter === "H") return true;
  if (release && (e.key === "F5" || e.code === "F5")) return true;
  if (release && mod && letter === "R") return true;
  return false;
}

let installed = false;

function settle(options: GuardOptions): { mac: boolean; release: boolean } {
  reportCrash = options.reportCrash;
  return { mac: options.mac ?? platformIsMac(), release: options.release ?? import.meta.env.PROD };
}

function installErrorCapture(): void {
  window.addEventListener("error", (e) => {
    if (e.error !== undefined && e.error !== null) reportError("unhandled_exception", errorText(e.error), errorType(e.error));
  });
  window.addEventListener("unhandledrejection", (e) => {
    const reason: unknown = e.reason;
    reportError("unhandled_rejection", typeof reason === "string" ? reason : describe(reason, 2000), errorType(reason));
  });
}

function markPlatform(mac: boolean): void {
  document.documentElement.dataset.platform = mac ? "mac" : "win";
}

function installDropGuard(): void {
  const dropGuard = (e: DragEvent) => {
    if (!carriesFiles(e) || e.defaultPrevented) return;
    e.preventDefault();
    if (e.type !== "drop" && e.dataTransfer) e.dataTransfer.dropEffect = "none";
  };
  // Bubble phase: a drop zone below has had its chance to take the files.
  window.addEventListener("dragenter", dropGuard);
  window.addEventListener("dragover", dropGuard);
  window.addEventListener("drop", dropGuard);
}

function installKeyGuard(mac: boolean, release: boolean): void {
  window.addEventListener(
    "keydown",
    (e) => {
      if (blockedKey(e, mac, release)) e.preventDefault();
    },
    true,
  );
}

function installMenuAndCopy(mac: boolean): void {
  window.addEventListener("contextmenu", (e) => {
    if (editable(e.target)) return;
    if ((window.getSelection()?.toString() ?? "") !== "") return;
    e.preventDefault();
  });

  window.addEventListener(
    "keydown",
    (e) => {
      const mod = mac ? e.metaKey : e.ctrlKey;
      const copy = e.code === "KeyC" || e.key.toLowerCase() === "c" || e.key === "Insert";
      if (!mod || e.shiftKey || e.altKey || !copy) return;
      if (selectedText() === "") return;
      // The browser copies the text; object-copy handlers of the areas never see it.
      e.stopPropagation();
    },
    true,
  );
}

/** The benchmark harness sits above the frame, so the program's entry hands it in. */
async function installBenchmarkHarness(): Promise<void> {}

export interface FrameGuardOptions extends GuardOptions {
  keyLog?: () => void;
  aeKeys?: () => void;
  benchOn?: () => Promise<boolean>;
  /** Loads and starts the benchmark harness; asked only on a benchmark stand. */
  installBench?: () => Promise<void>;
}

const sendCrash = (kind: string, message: string) => {
  void crashApi.report(kind, message).catch(() => undefined);
};

/** Everything the page installs once at start, in order; later calls do nothing. */
export function installFrameGuards(options: FrameGuardOptions = {}): void {
  if (installed) return;
  installed = true;
  const { mac, release } = settle({ ...options, reportCrash: options.reportCrash ?? sendCrash });
  installErrorCapture();
  (options.keyLog ?? (() => installKeyLog()))();
  markPlatform(mac);
  installDropGuard();
  installKeyGuard(mac, release);
  (options.aeKeys ?? (() => installAeKeyListener()))();
  const benchOn = options.benchOn ?? (() => machineApi.benchOn());
  const installBench = options.installBench ?? installBenchmarkHarness;
  void Promise.resolve()
    .then(benchOn)
    .then((on) => (on === true ? installBench() : undefined))
    .catch(() => undefined);
  installMenuAndCopy(mac);
}
