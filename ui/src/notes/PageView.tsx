// One notes page: the bar with its trail and edited time, the big title and
// the block editor.
import { useLayoutEffect, useRef, type KeyboardEvent } from "react";
import type { PageRecord } from "../core/model/types";
import { pageTitle } from "../core/pages";
import { useAppStore } from "../core/store";
import { t, translate } from "../core/texts";
import { LazyPageEditor } from "./editor/LazyPageEditor";
import { editedStamp, pageTrail, type TrailEntry } from "./pageInfo";
import "./PageView.css";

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
      {stamp && <span className="qn-pageview__stamp">{translate("page.edited", { v0: stamp })}</span>}
    </div>
  );
}

function TitleField({ page, onRename, onEnter }: { page: PageRecord; onRename: PageViewProps["onRename"]; onEnter(): void }) {
  const ref = useRef<HTMLTextAreaElement | null>(null);
  // The field grows with its text instead of scrolling.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [page.title]);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    onEnter();
  };
  return (
    <textarea
      ref={ref}
      className="qn-pageview__title"
      rows={1}
      value={page.title}
      placeholder={t("common.untitled")}
      onChange={(e) => onRename(page.id, e.target.value.replace(/\r?\n/g, " "))}
      onKeyDown={onKeyDown}
      data-page-title
    />
  );
}

export function PageView({ page, onSave, onRename, uploadFile, onSelect, canSelect, empty }: PageViewProps) {
  const focusRef = useRef<(() => void) | null>(null);
  if (!page) {
    return (
      <div className="qn-pageview qn-pageview--empty" data-page-view="">
        <p className="qn-pageview__empty">{empty ?? t("page.pick_left")}</p>
      </div>
    );
  }
  return (
    <div className="qn-pageview" data-page-view={page.id}>
      <PageBar page={page} onSelect={onSelect} canSelect={canSelect} />
      {/* A new column per page: it starts scrolled to the top. */}
      <div className="qn-pageview__column" key={page.id}>
        <div className="qn-pageview__text">
          <TitleField page={page} onRename={onRename} onEnter={() => focusRef.current?.()} />
          <LazyPageEditor
            key={page.id}
            page={page}
            onSave={(patch) => onSave(page.id, patch)}
            {...(uploadFile ? { uploadFile } : {})}
            minHeight={420}
            focusRef={focusRef}
          />
        </div>
      </div>
    </div>
  );
}
