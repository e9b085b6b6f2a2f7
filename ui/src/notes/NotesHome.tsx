// The notes start page: recent pages as cards and the templates a new page
// can start from.
import type { MouseEvent } from "react";
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { pageTitle } from "../core/pages";
import { t } from "../core/texts";
import { pageExcerpt, pageProject, recentPages } from "./navigatorModel";
import { editedStamp, pageTrail, trailText } from "./pageInfo";
import { listTemplates, templatePage, type TemplateEntry } from "./pageTemplates";
import { dropUserTemplate } from "./templateActions";
import "./NotesHome.css";

export interface FreeTemplate {
  title: string;
  content: string;
}

export interface NotesHomeProps {
  data: KestrixDocument;
  onSelect(id: string): void;
  onCreateFree(template?: FreeTemplate): void;
}

const str = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

/** Where a card's page lives: its project (inside its direction), else its trail, else the free pages. */
export function cardPlace(doc: KestrixDocument, page: PageRecord): { label: string; color: string | null } {
  const id = pageProject(doc, page);
  const project = id ? doc.projects.find((p) => p.id === id) : undefined;
  if (project) {
    const parent = str(project.parentId) ? doc.projects.find((p) => p.id === project.parentId) : undefined;
    const name = str(project.name) || t("common.untitled");
    const label = parent ? `${str(parent.name) || t("common.untitled")} › ${name}` : name;
    return { label, color: str(project.color) || str(parent?.color) || null };
  }
  return { label: trailText(pageTrail(doc, page)) || t("notes.group.mine"), color: null };
}

function RecentCard({ doc, page, onSelect }: { doc: KestrixDocument; page: PageRecord; onSelect(id: string): void }) {
  const place = cardPlace(doc, page);
  const excerpt = pageExcerpt(page);
  return (
    <button type="button" className="qn-nhome__card" onClick={() => onSelect(page.id)} data-recent-page={page.id}>
      <span className="qn-nhome__place">
        <span className="qn-nhome__dot" style={place.color ? { background: place.color } : undefined} />
        <span className="qn-nhome__placename">{place.label}</span>
      </span>
      <span className="qn-nhome__title">{pageTitle(page)}</span>
      <span className={excerpt ? "qn-nhome__excerpt" : "qn-nhome__excerpt qn-nhome__excerpt--empty"}>{excerpt || t("notes.empty_page")}</span>
      <span className="qn-nhome__stamp">{editedStamp(page.updatedAt ?? page.createdAt, { card: true })}</span>
    </button>
  );
}

export function NotesHome({ data, onSelect, onCreateFree }: NotesHomeProps) {
  const recent = recentPages(data.pages);
  const onTemplateMenu = (e: MouseEvent, entry: TemplateEntry) => {
    if (!entry.user) return;
    e.preventDefault();
    dropUserTemplate(entry);
  };
  return (
    <div className="qn-nhome" data-notes-home>
      <div className="qn-nhome__inner">
        <div className="qn-nhome__head">
          <h1 className="qn-nhome__heading">{t("area.notes")}</h1>
          <button type="button" className="qn-nhome__new" onClick={() => onCreateFree()} data-home-new-page>
            {t("notes.new_page")}
          </button>
        </div>
        <h2 className="qn-nhome__section">{t("notes.recent")}</h2>
        {recent.length === 0 ? (
          <p className="qn-nhome__none">{t("notes.recent_none")}</p>
        ) : (
          <div className="qn-nhome__grid">
            {recent.map((p) => (
              <RecentCard key={p.id} doc={data} page={p} onSelect={onSelect} />
            ))}
          </div>
        )}
        <h2 className="qn-nhome__section">{t("notes.from_template")}</h2>
        <div className="qn-nhome__grid">
          {listTemplates(data).map((entry) => (
            <button
              key={entry.id}
              type="button"
              className="qn-nhome__tpl"
              title={entry.user ? t("tpl.user.tip") : undefined}
              onClick={() => onCreateFree(templatePage(entry.id, data))}
              onContextMenu={(e) => onTemplateMenu(e, entry)}
              data-template={entry.id}
            >
              <span className="qn-nhome__title">{entry.title}</span>
              <span className="qn-nhome__excerpt">{entry.sub}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
