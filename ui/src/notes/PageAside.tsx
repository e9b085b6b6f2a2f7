// The wide page view's aside: the page's headings, which follow the scroll,
// and the places that mention the page.
import { useEffect, useState, type RefObject } from "react";
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { openAreaDocument, openObjectCard } from "../core/objects";
import { pageTitle } from "../core/pages";
import { appStore } from "../core/store";
import { t } from "../core/texts";
import { openTab, selectTab } from "../frame";
import { frameCards, ownerCard, pageBacklinks, pageHeadings, pageTrail, trailText, type FrameRef } from "./pageInfo";

export interface PageAsideProps {
  doc: KestrixDocument;
  page: PageRecord;
  column: RefObject<HTMLDivElement | null>;
  onSelect: ((id: string) => void) | undefined;
  canSelect: (id: string) => boolean;
}

const TOP_SLACK = 80;

const headingEls = (column: HTMLElement | null): HTMLElement[] =>
  column ? [...column.querySelectorAll<HTMLElement>('.bn-block-content[data-content-type="heading"]')] : [];

/** The index of the last heading whose top is at or above the column's top plus the slack. */
function activeHeading(column: HTMLElement): number {
  const top = column.getBoundingClientRect().top + TOP_SLACK;
  let at = 0;
  headingEls(column).forEach((el, i) => {
    if (el.getBoundingClientRect().top <= top) at = i;
  });
  return at;
}

function useActiveHeading(column: RefObject<HTMLDivElement | null>, count: number, pageId: string): number {
  const [active, setActive] = useState(0);
  useEffect(() => setActive(0), [pageId]);
  useEffect(() => {
    const el = column.current;
    if (!el || count < 2) return;
    const onScroll = () => setActive(activeHeading(el));
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, [column, count, pageId]);
  return active;
}

const persist = (make: (doc: KestrixDocument) => KestrixDocument | null): void => {
  const doc = appStore.getState().data;
  const next = doc ? make(doc) : null;
  if (next && next !== doc) appStore.getState().persist(next);
};

/** A frame card opens its canvas tab; a work item opens in the canvas area as a whole. */
function openFrame(ref: FrameRef): void {
  persist((doc) => {
    if (ref.kind === "task" || ref.kind === "note") return openAreaDocument(doc, ref.kind, ref.objectId, "canvas", ref.tabId);
    const tab = doc.workspaces.docs.tabs.find((x) => x.kind === "unit" && x.objectId === ref.objectId);
    const shown = tab ? selectTab(doc, tab.id) : openTab(doc, "unit", ref.objectId, null);
    return { ...shown, workspaces: { ...shown.workspaces, active: "canvas" } };
  });
}

function Mentions({ doc, page, onSelect, canSelect }: Omit<PageAsideProps, "column">) {
  const owner = ownerCard(doc, page);
  const frames = frameCards(doc, page);
  const backlinks = pageBacklinks(doc.pages, page.id);
  if (!owner && frames.length === 0 && backlinks.length === 0) return <p className="qn-aside__none">{t("page.mentions_none")}</p>;
  const ownerKind = owner?.owner.kind;
  return (
    <div className="qn-aside__cards" data-page-mentions>
      {owner && (
        <button
          type="button"
          className="qn-aside__card"
          disabled={ownerKind === "unit"}
          onClick={() => persist((d) => openObjectCard(d, owner.owner.kind, owner.owner.id))}
          data-mention-owner={owner.owner.id}
        >
          <span className="qn-aside__ctitle">{owner.title}</span>
          <span className="qn-aside__csub">{owner.sub}</span>
        </button>
      )}
      {frames.map((f) => (
        <button key={`${f.ref.kind}|${f.ref.objectId}|${f.ref.tabId}`} type="button" className="qn-aside__card" onClick={() => openFrame(f.ref)} data-mention-frame={f.ref.tabId}>
          <span className="qn-aside__ctitle">{f.title}</span>
          <span className="qn-aside__csub">{t("page.link.frame")}</span>
        </button>
      ))}
      {backlinks.map((p) => (
        <button
          key={p.id}
          type="button"
          className="qn-aside__card"
          disabled={!onSelect || !canSelect(p.id)}
          onClick={() => onSelect?.(p.id)}
          data-mention-page={p.id}
        >
          <span className="qn-aside__ctitle">{pageTitle(p)}</span>
          <span className="qn-aside__csub">{trailText(pageTrail(doc, p)) || t("notes.group.mine")}</span>
        </button>
      ))}
    </div>
  );
}

export function PageAside(props: PageAsideProps) {
  const { page, column } = props;
  const headings = pageHeadings(page);
  const active = useActiveHeading(column, headings.length, page.id);
  const scrollTo = (index: number) => {
    const col = column.current;
    const el = headingEls(col)[index];
    if (!col || !el) return;
    const top = el.getBoundingClientRect().top - col.getBoundingClientRect().top + col.scrollTop;
    col.scrollTo({ top, behavior: "smooth" });
  };
  return (
    <aside className="qn-aside" data-page-aside>
      <h3 className="qn-aside__head">{t("page.toc")}</h3>
      {headings.length === 0 ? (
        <p className="qn-aside__none">{t("page.toc_none")}</p>
      ) : (
        <div className="qn-aside__toc" data-page-toc>
          {headings.map((h, i) => (
            <button
              key={i}
              type="button"
              className={headings.length > 1 && i === active ? "qn-aside__tocitem qn-aside__tocitem--on" : "qn-aside__tocitem"}
              style={{ paddingLeft: 8 + (Math.min(h.level, 4) - 1) * 10 }}
              onClick={() => scrollTo(i)}
              data-toc-index={i}
            >
              {h.text}
            </button>
          ))}
        </div>
      )}
      <h3 className="qn-aside__head">{t("page.mentions")}</h3>
      <Mentions {...props} />
    </aside>
  );
}
