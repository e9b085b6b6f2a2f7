// One notes page: the bar with its trail, edited time, star and menu, the
// big title, the project and owner chips, the block editor and, on wide
// panes, the aside with the headings and the mentions.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { resolveLocalMedia } from "../core/media/refs";
import { openObjectCard } from "../core/objects";
import { pageTitle } from "../core/pages";
import { appStore, useAppStore } from "../core/store";
import { t, translate, type TextKey } from "../core/texts";
import { ContextMenu, ContextMenuHeading, ContextMenuItem, ContextMenuSeparator } from "../frame";
import { LazyPageEditor } from "./editor/LazyPageEditor";
import { PageAside } from "./PageAside";
import { editedStamp, pageOwnerInfo, pageTrail, type TrailEntry } from "./pageInfo";
import { togglePageStar } from "../core/pageOperations";
import { savePageAsTemplate } from "./templateActions";
import { usePageExport, type PageExportKind } from "./usePageExport";
import "./PageView.css";

const WIDE_PANE = 1000;
const MENU_WIDTH = 240;

export interface PageViewProps {
  page: PageRecord | null;
  onSave(id: string, patch: { content: string }): void;
  onRename(id: string, title: string): void;
  uploadFile?: (file: File) => Promise<string>;
  onSelect?: (id: string) => void;
  canSelect?: (id: string) => boolean;
  empty?: string;
}

// A task's, note's or work item's own entry is left to the owner chip.
const inBar = (e: TrailEntry): boolean => e.kind === "page" || e.kind === "project";

interface PageBarProps {
  page: PageRecord;
  onSelect: ((id: string) => void) | undefined;
  canSelect: ((id: string) => boolean) | undefined;
}

function PageBar({ page, onSelect, canSelect }: PageBarProps) {
  const doc = useAppStore((s) => s.data);
  const trail = doc ? pageTrail(doc, page).filter(inBar) : [];
  const stamp = editedStamp(page.updatedAt ?? page.createdAt);
  const exporter = usePageExport(page);
  return (
    <div className="qn-pageview__bar">
      <nav className="qn-pageview__trail" data-page-trail>
        {trail.map((e) => (
          <span key={`${e.kind}:${e.id}`} className="qn-pageview__crumb">
            {e.kind === "page" && onSelect && (canSelect?.(e.id) ?? true) ? (
              <button type="button" className="qn-pageview__crumb-link" onClick={() => onSelect(e.id)}>
                {e.label}
              </button>
            ) : (
              <span>{e.label}</span>
            )}
            <span className="qn-pageview__sep">›</span>
          </span>
        ))}
        <span className="qn-pageview__crumb qn-pageview__crumb--self">{pageTitle(page)}</span>
      </nav>
      {exporter.say ? (
        <span className="qn-pageview__stamp" data-page-export-say>
          {exporter.say}
        </span>
      ) : (
        stamp && <span className="qn-pageview__stamp">{translate("page.edited", { v0: stamp })}</span>
      )}
      <StarButton page={page} />
      <MoreMenu page={page} onExport={(kind) => void exporter.run(kind)} />
    </div>
  );
}

const starLabel = (page: PageRecord): string => t(page.starred === true ? "page.unstar" : "page.star");

function StarButton({ page }: { page: PageRecord }) {
  const on = page.starred === true;
  return (
    <button
      type="button"
      className={on ? "qn-pageview__icon qn-pageview__icon--on" : "qn-pageview__icon"}
      title={starLabel(page)}
      aria-label={starLabel(page)}
      aria-pressed={on}
      onClick={() => togglePageStar(page.id)}
      data-page-star
    >
      {on ? "★" : "☆"}
    </button>
  );
}

const EXPORTS: readonly { kind: PageExportKind; label: string; tip: TextKey }[] = [
  { kind: "txt", label: "TXT", tip: "page.export.txt.tip" },
  { kind: "docx", label: "Word", tip: "page.export.docx.tip" },
  { kind: "pdf", label: "PDF", tip: "page.export.pdf.tip" },
];

function MoreMenu({ page, onExport }: { page: PageRecord; onExport(kind: PageExportKind): void }) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const run = (fn: () => void) => () => {
    setAt(null);
    fn();
  };
  return (
    <>
      <button
        type="button"
        className="qn-pageview__icon"
        title={t("page.more")}
        aria-label={t("page.more")}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setAt({ x: Math.max(8, r.right - MENU_WIDTH), y: r.bottom + 4 });
        }}
        data-page-more
      >
        ⋯
      </button>
      {at && (
        <ContextMenu x={at.x} y={at.y} width={MENU_WIDTH} className="qn-pageview__menu" onClose={() => setAt(null)} marker={{ "data-page-more-menu": page.id }}>
          <ContextMenuHeading>{t("page.export_head")}</ContextMenuHeading>
          {EXPORTS.map((x) => (
            <ContextMenuItem key={x.kind} label={x.label} hint={t(x.tip)} onClick={run(() => onExport(x.kind))} marker={{ "data-page-export": x.kind }} />
          ))}
          <ContextMenuSeparator />
          <ContextMenuItem label={starLabel(page)} onClick={run(() => togglePageStar(page.id))} marker={{ "data-page-star-item": "" }} />
          <ContextMenuItem label={t("page.save_template")} onClick={run(() => savePageAsTemplate(page))} marker={{ "data-page-save-template": "" }} />
        </ContextMenu>
      )}
    </>
  );
}

function PageChips({ doc, page }: { doc: KestrixDocument; page: PageRecord }) {
  const owner = pageOwnerInfo(doc, page);
  if (!owner) return null;
  const project = owner.projectId ? doc.projects.find((p) => p.id === owner.projectId) : undefined;
  const opens = owner.kind === "task" || owner.kind === "note";
  const openCard = () => {
    const next = openObjectCard(appStore.getState().data ?? doc, owner.kind, owner.id);
    if (next) appStore.getState().persist(next);
  };
  return (
    <div className="qn-pageview__chips" data-page-chips>
      {project && (
        <span className="qn-pageview__chip" title={t("page.prop.project")} data-chip-project={String(project.id)}>
          <span className="qn-pageview__dot" style={typeof project.color === "string" ? { background: project.color } : undefined} />
          {typeof project.name === "string" && project.name.trim() ? project.name.trim() : t("common.untitled")}
        </span>
      )}
      {owner.kind !== "project" && (
        <button
          type="button"
          className={opens ? "qn-pageview__chip qn-pageview__chip--link" : "qn-pageview__chip"}
          title={opens ? t(owner.kind === "note" ? "notes.open_note_card" : "notes.open_task_card") : undefined}
          onClick={opens ? openCard : undefined}
          data-chip-owner={owner.id}
        >
          <span className="qn-pageview__ring" />
          {owner.label}
        </button>
      )}
    </div>
  );
}

/** Whether the pane is wide enough for the aside, followed while it resizes. */
function useWide(ref: RefObject<HTMLDivElement | null>, shown: boolean): boolean {
  const [wide, setWide] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setWide(el.getBoundingClientRect().width >= WIDE_PANE);
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, shown]);
  return wide;
}

// Typing stays in the field and reaches the document once it pauses (and on
// Enter, leaving the field or the page, or a store flush): a whole-document
// update per key let the field fall behind the keys on a large document, and
// a click into the body then took the title's last keys with it.
const RENAME_PAUSE_MS = 300;

function TitleField({ page, onRename, onEnter }: { page: PageRecord; onRename: PageViewProps["onRename"]; onEnter(): void }) {
  const ref = useRef<HTMLTextAreaElement | null>(null);
  const [draft, setDraft] = useState(page.title);
  const pending = useRef<{ id: string; title: string } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const rename = useRef(onRename);
  rename.current = onRename;
  const flush = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const waiting = pending.current;
    pending.current = null;
    if (waiting) rename.current(waiting.id, waiting.title);
  }, []);
  // Leaving the page, or the program flushing the store, hands over what was typed.
  useEffect(() => {
    const stop = appStore.getState().onBeforeFlush(flush);
    return () => {
      stop();
      flush();
    };
  }, [page.id, flush]);
  // Another page, or the title changed elsewhere while nothing typed waits.
  useEffect(() => {
    if (!pending.current) setDraft(page.title);
  }, [page.id, page.title]);
  // The field grows with its text instead of scrolling.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [draft]);
  const onChange = (value: string) => {
    const title = value.replace(/\r?\n/g, " ");
    setDraft(title);
    pending.current = { id: page.id, title };
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(flush, RENAME_PAUSE_MS);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    flush();
    onEnter();
  };
  // A new page's stand-in title is taken whole when the field takes the
  // focus, so typing replaces it. A click places its caret after the focus
  // event, so the mouse-up of that click selects it again.
  const justFocused = useRef(false);
  const standIn = () => draft === t("page.new");
  const onFocus = () => {
    justFocused.current = true;
    if (standIn()) ref.current?.select();
  };
  const onMouseUp = (e: MouseEvent) => {
    if (!justFocused.current) return;
    justFocused.current = false;
    if (!standIn()) return;
    e.preventDefault();
    ref.current?.select();
  };
  return (
    <textarea
      ref={ref}
      className="qn-pageview__title"
      rows={1}
      value={draft}
      placeholder={t("common.untitled")}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onMouseUp={onMouseUp}
      onBlur={() => {
        justFocused.current = false;
        flush();
      }}
      data-page-title
    />
  );
}

export function PageView({ page, onSave, onRename, uploadFile, onSelect, canSelect, empty }: PageViewProps) {
  const focusRef = useRef<(() => void) | null>(null);
  const pane = useRef<HTMLDivElement | null>(null);
  const column = useRef<HTMLDivElement | null>(null);
  const wide = useWide(pane, page !== null);
  const doc = useAppStore((s) => s.data);
  if (!page) {
    return (
      <div className="qn-pageview qn-pageview--empty" data-page-view="">
        <p className="qn-pageview__empty">{empty ?? t("page.pick_left")}</p>
      </div>
    );
  }
  return (
    <div className="qn-pageview" data-page-view={page.id} ref={pane}>
      <PageBar page={page} onSelect={onSelect} canSelect={canSelect} />
      <div className="qn-pageview__main">
        {/* A new column per page: it starts scrolled to the top. */}
        <div className="qn-pageview__column" key={page.id} ref={column}>
          <div className="qn-pageview__text">
            <TitleField page={page} onRename={onRename} onEnter={() => focusRef.current?.()} />
            {doc && <PageChips doc={doc} page={page} />}
            <LazyPageEditor
              key={page.id}
              page={page}
              onSave={(patch) => onSave(page.id, patch)}
              {...(uploadFile ? { uploadFile } : {})}
              resolveFileUrl={resolveLocalMedia}
              minHeight={420}
              focusRef={focusRef}
            />
          </div>
        </div>
        {wide && doc && <PageAside doc={doc} page={page} column={column} onSelect={onSelect} canSelect={canSelect ?? (() => true)} />}
      </div>
    </div>
  );
}
