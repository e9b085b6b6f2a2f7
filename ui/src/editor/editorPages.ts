// One editor state per object and edit page while the program runs: its
// edit session (with its undo stack), selection and playhead, and the
// saving of the project into the page's content 600 ms after the last
// change, when the editor closes and when the store flushes.
import { logAction } from "../core/actionlog";
import { toast } from "../frame";
import { createSession, formatMismatch, loadProject, projectText, removeMediaSources, vanishedMedia, type EditSession, type MontageProject } from "../montage";
import { askFormat } from "./formatQuestion";
import { editText } from "../montage/texts";

export const SAVE_DELAY_MS = 600;

export interface EditorPage {
  key: string;
  session: EditSession;
  readOnly: boolean;
  unreadable: boolean;
  selection: string[];
  time: number;
  /** Writes a project text into the page; the editor keeps it pointed at the current callbacks. */
  write: (text: string) => void;
  listeners: Set<() => void>;
  /** Media rows of this project's sources that were in the library while the editor was open. */
  seenMedia: Set<string>;
  /** The read-only warning was shown on opening. */
  warned: boolean;
}

/** The read-only warning, once per page, when it is first shown. */
export function warnOnce(page: EditorPage): void {
  if (!page.readOnly || page.warned) return;
  page.warned = true;
  toast(editText(page.unreadable ? "unreadable" : "readonly"));
}

const pages = new Map<string, EditorPage>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();
const pending = new Map<string, MontageProject>();

export const pageKey = (objectId: string, pageId: string): string => `${objectId}:${pageId}`;

function tell(page: EditorPage): void {
  for (const fn of [...page.listeners]) fn();
}

/** Writes a page's waiting project now. Read-only pages never have one. */
export function flushPage(key: string): void {
  const timer = timers.get(key);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(key);
  const project = pending.get(key);
  const page = pages.get(key);
  pending.delete(key);
  if (project && page && !page.readOnly) page.write(projectText(project));
}

export function flushAllPages(): void {
  for (const key of [...pending.keys()]) flushPage(key);
}

function schedule(key: string, project: MontageProject): void {
  pending.set(key, project);
  const old = timers.get(key);
  if (old !== undefined) clearTimeout(old);
  timers.set(key, setTimeout(() => flushPage(key), SAVE_DELAY_MS));
}

/** The page's editor state, made from its stored content the first time it is opened. */
export function openEditorPage(key: string, content: unknown, write: (text: string) => void): EditorPage {
  const known = pages.get(key);
  if (known) {
    known.write = write;
    return known;
  }
  const loaded = loadProject(content);
  const page: EditorPage = {
    key,
    readOnly: loaded.readOnly,
    unreadable: loaded.unreadable,
    selection: [],
    time: 0,
    write,
    listeners: new Set(),
    seenMedia: new Set(),
    warned: false,
    session: createSession(loaded.project, {
      readOnly: loaded.readOnly,
      changed: (project) => {
        schedule(key, project);
        tell(page);
      },
      toast: (text) => toast(text),
      log: (kind, name, detail) => void logAction("edit", kind, name, detail ?? null),
      formatCheck: (before, after) => {
        const f = formatMismatch(before, after);
        if (f) askFormat(page.session, f);
      },
    }),
  };
  pages.set(key, page);
  return page;
}

/**
 * Sources whose media row the editor saw in the library and that is gone now
 * leave with their clips, as one undo step. A row missing when the page
 * opens (a pasted project, a unit not awake yet) removes nothing.
 */
export function followMedia(page: EditorPage, rows: readonly { id?: unknown }[]): void {
  const gone = vanishedMedia(page.seenMedia, rows);
  const present = new Set(rows.map((r) => r.id));
  page.seenMedia = new Set(page.session.project().sources.map((s) => s.mediaId).filter((id): id is string => !!id && present.has(id)));
  if (!gone.length || page.readOnly) return;
  const out = removeMediaSources(page.session.timeline(), gone);
  if (out.tl !== page.session.timeline()) page.session.commit(out.tl);
}

export const findEditorPage = (key: string): EditorPage | undefined => pages.get(key);

export function setSelection(page: EditorPage, ids: readonly string[]): void {
  // Frozen, so lookups can share one set per selection.
  page.selection = Object.freeze([...ids]) as string[];
  tell(page);
}

export function setTime(page: EditorPage, t: number): void {
  page.time = Math.max(0, Number.isFinite(t) ? t : 0);
  tell(page);
}

/** Forgets every page (tests). */
export function resetEditorPagesForTests(): void {
  for (const t of timers.values()) clearTimeout(t);
  timers.clear();
  pending.clear();
  pages.clear();
}
