// The overview tab of the notes area: the navigator over every page of the
// document beside the open page, or the notes home when no page is open.
import { useEffect, useState, type ReactNode } from "react";
import type { KestrixDocument, OwnerKind, PageRecord, Rec } from "../core/model/types";
import { findPage, firstRootPage, ownerPages, pageTitle } from "../core/pages";
import { openSettingsSection } from "../core/objects";
import { t, translate } from "../core/texts";
import { ConfirmDialog } from "../frame";
import { AttachPageDialog } from "./AttachPageDialog";
import { preloadPageEditor } from "./editor/LazyPageEditor";
import { canAttachTo, freePageTrees, openProjectPath, searchPages } from "./navigatorModel";
import { NotesHome, type FreeTemplate } from "./NotesHome";
import { pageTrail, trailText } from "./pageInfo";
import { PageTree } from "./PageTree";
import { PageView } from "./PageView";
import { useOwnerDropTarget } from "./useOwnerDropTarget";
import { useTreeFold } from "./useTreeFold";
import "./NotesNavigator.css";

export interface NotesNavigatorProps {
  data: KestrixDocument;
  activeId: string | null;
  onSelect(id: string | null): void;
  onSave(id: string, patch: { content: string }): void;
  onRename(id: string, title: string): void;
  onCreateChild(id: string): void;
  onCreateRoot(kind: OwnerKind, id: string): void;
  onDelete(id: string): void;
  onCreateFree(template?: FreeTemplate): void;
  onAttach(pageId: string, kind: OwnerKind, id: string): void;
  uploadFileFor(page: PageRecord): ((file: File) => Promise<string>) | undefined;
}

interface Owner {
  kind: OwnerKind;
  id: string;
}

interface PendingMove {
  pageId: string;
  owner: Owner;
  label: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v.trim() : "");
const isRow = (p: PageRecord): boolean => p.dbId !== undefined && p.dbId !== null;
const ownerKey = (o: Owner): string => `${o.kind}:${o.id}`;

/** What every tree and branch of the navigator needs from it. */
interface NavContext {
  props: NotesNavigatorProps;
  closed: ReadonlySet<string>;
  toggleOwner(key: string): void;
  projectOpen(id: string): boolean;
  toggleProject(id: string, open: boolean): void;
  attachFor(page: PageRecord): void;
  askMove(move: PendingMove): void;
}

function Tree({ ctx, pages, undeletable }: { ctx: NavContext; pages: PageRecord[]; undeletable: boolean }) {
  const { props } = ctx;
  const first = undeletable && pages[0]?.ownerKind && pages[0].ownerId ? firstRootPage(pages, pages[0].ownerKind, pages[0].ownerId) : undefined;
  return (
    <PageTree
      pages={pages}
      activeId={props.activeId}
      onSelect={props.onSelect}
      onCreateChild={props.onCreateChild}
      onDelete={props.onDelete}
      undeletableId={first?.id ?? null}
      indent={14}
      dense
      onMoveTo={ctx.attachFor}
    />
  );
}

interface BranchProps {
  ctx: NavContext;
  owner: Owner;
  label: string;
  color?: string;
  count: number;
  open: boolean;
  onToggle(): void;
  children: ReactNode;
}

function NavBranch({ ctx, owner, label, color, count, open, onToggle, children }: BranchProps) {
  const drop = useOwnerDropTarget(owner.kind, owner.id, (pageId) => ctx.askMove({ pageId, owner, label }));
  return (
    <div className="qn-nav__branch" data-nav-branch={ownerKey(owner)}>
      <div
        className={drop.over ? "qn-nav__brow qn-nav__brow--drop" : "qn-nav__brow"}
        role="button"
        aria-expanded={open}
        onClick={onToggle}
        onDragOver={drop.onDragOver}
        onDragLeave={drop.onDragLeave}
        onDrop={drop.onDrop}
        data-drop-over={drop.over ? "" : undefined}
      >
        <span className={open ? "qn-nav__chev qn-nav__chev--open" : "qn-nav__chev"}>›</span>
        {color !== undefined && <span className="qn-nav__dot" style={{ background: color || "var(--qn-muted)" }} />}
        <span className="qn-nav__blabel">{label}</span>
        {count > 0 && <span className="qn-nav__count">{count}</span>}
        <button
          type="button"
          className="qn-nav__add"
          title={translate("page.new_top_in", { v0: label })}
          onClick={(e) => {
            e.stopPropagation();
            ctx.props.onCreateRoot(owner.kind, owner.id);
          }}
          data-branch-add
        >
          ＋
        </button>
      </div>
      {open && <div className="qn-nav__bbody">{children}</div>}
    </div>
  );
}

function OwnerBranch({ ctx, kind, record }: { ctx: NavContext; kind: OwnerKind; record: Rec }) {
  const owner = { kind, id: String(record.id) };
  const pages = ownerPages(ctx.props.data.pages, kind, owner.id);
  const key = ownerKey(owner);
  const label = kind === "unit" ? str(record.name) || t("common.untitled") : str(record.title) || str(record.name) || t("common.untitled");
  return (
    <NavBranch ctx={ctx} owner={owner} label={label} count={pages.length} open={!ctx.closed.has(key)} onToggle={() => ctx.toggleOwner(key)}>
      <Tree ctx={ctx} pages={pages} undeletable />
    </NavBranch>
  );
}

const hasPages = (doc: KestrixDocument, kind: OwnerKind, id: unknown): boolean => doc.pages.some((p) => p.ownerKind === kind && p.ownerId === id);

/** The pages a project branch holds, its inner projects included; a parent loop stops the walk. */
function projectPageCount(doc: KestrixDocument, id: string, seen: Set<string> = new Set()): number {
  if (seen.has(id)) return 0;
  seen.add(id);
  const taskIds = new Set(doc.tasks.filter((x) => x.projectId === id).map((x) => x.id));
  const noteIds = new Set(doc.notes.filter((x) => x.projectId === id).map((x) => x.id));
  const own = doc.pages.filter(
    (p) => (p.ownerKind === "project" && p.ownerId === id) || (p.ownerKind === "task" && taskIds.has(p.ownerId)) || (p.ownerKind === "note" && noteIds.has(p.ownerId)),
  ).length;
  return own + doc.projects.filter((p) => p.parentId === id).reduce((n, p) => n + projectPageCount(doc, String(p.id), seen), 0);
}

function ProjectBranch({ ctx, project, seen }: { ctx: NavContext; project: Rec; seen: ReadonlySet<string> }) {
  const doc = ctx.props.data;
  const id = String(project.id);
  if (seen.has(id) || projectPageCount(doc, id) === 0) return null;
  const inside = new Set([...seen, id]);
  const own = ownerPages(doc.pages, "project", id);
  const tasks = doc.tasks.filter((x) => x.projectId === id && hasPages(doc, "task", x.id));
  const notes = doc.notes.filter((x) => x.projectId === id && hasPages(doc, "note", x.id));
  const inner = doc.projects.filter((p) => p.parentId === id);
  const open = ctx.projectOpen(id);
  const label = str(project.name) || t("common.untitled");
  return (
    <NavBranch
      ctx={ctx}
      owner={{ kind: "project", id }}
      label={label}
      color={str(project.color)}
      count={projectPageCount(doc, id)}
      open={open}
      onToggle={() => ctx.toggleProject(id, !open)}
    >
      {own.length > 0 && <Tree ctx={ctx} pages={own} undeletable={false} />}
      {tasks.map((task) => (
        <div key={String(task.id)} data-nav-task={String(task.id)}>
          <Tree ctx={ctx} pages={ownerPages(doc.pages, "task", String(task.id))} undeletable />
        </div>
      ))}
      {notes.map((note) => (
        <OwnerBranch key={String(note.id)} ctx={ctx} kind="note" record={note} />
      ))}
      {inner.map((p) => (
        <ProjectBranch key={String(p.id)} ctx={ctx} project={p} seen={inside} />
      ))}
    </NavBranch>
  );
}

function Section({ title, children, extra }: { title: string; children?: ReactNode; extra?: ReactNode }) {
  return (
    <section className="qn-nav__section">
      <div className="qn-nav__shead">
        <span className="qn-nav__stitle">{title}</span>
        {extra}
      </div>
      {children}
    </section>
  );
}

function FreePages({ ctx }: { ctx: NavContext }) {
  const { props } = ctx;
  const doc = props.data;
  const drop = useOwnerDropTarget(null, null);
  const trees = freePageTrees(doc.pages);
  const looseNotes = doc.notes.filter((n) => !str(n.projectId) && hasPages(doc, "note", n.id));
  const head = (
    <div
      className={drop.over ? "qn-nav__shead qn-nav__shead--drop" : "qn-nav__shead"}
      title={t("page.tree.top_drop")}
      onDragOver={drop.onDragOver}
      onDragLeave={drop.onDragLeave}
      onDrop={drop.onDrop}
      data-free-drop
    >
      <span className="qn-nav__stitle">{t("notes.group.mine")}</span>
      <button type="button" className="qn-nav__add qn-nav__add--shown" title={t("overview.free_page_tip")} onClick={() => props.onCreateFree()} data-free-add>
        ＋
      </button>
    </div>
  );
  return (
    <section className="qn-nav__section" data-nav-free>
      {head}
      {trees.length === 0 && looseNotes.length === 0 && <p className="qn-nav__empty">{t("overview.free_empty")}</p>}
      {trees.map(({ root, pages }) => (
        <div key={root.id} className="qn-nav__free" data-free-tree={root.id}>
          <div className="qn-nav__freetree">
            <PageTree pages={pages} activeId={props.activeId} onSelect={props.onSelect} onCreateChild={props.onCreateChild} onDelete={props.onDelete} indent={6} dense />
          </div>
          <button type="button" className="qn-nav__attach" title={t("page.attach_to")} onClick={() => ctx.attachFor(root)} data-free-attach={root.id}>
            ⇥
          </button>
        </div>
      ))}
      {looseNotes.map((note) => (
        <OwnerBranch key={String(note.id)} ctx={ctx} kind="note" record={note} />
      ))}
    </section>
  );
}

function SearchResults({ doc, query, onSelect }: { doc: KestrixDocument; query: string; onSelect(id: string): void }) {
  const found = searchPages(doc.pages, query);
  if (found.length === 0) return <p className="qn-nav__empty" data-search-none>{t("notes.search_none")}</p>;
  return (
    <div className="qn-nav__results" data-search-results>
      {found.map((p) => {
        const trail = trailText(pageTrail(doc, p));
        return (
          <button key={p.id} type="button" className="qn-nav__result" onClick={() => onSelect(p.id)} data-search-page={p.id}>
            <span className="qn-nav__rtitle">{pageTitle(p)}</span>
            {trail && <span className="qn-nav__rtrail">{trail}</span>}
          </button>
        );
      })}
    </div>
  );
}

function Sections({ ctx }: { ctx: NavContext }) {
  const { props } = ctx;
  const doc = props.data;
  const starred = doc.pages.filter((p) => p.starred === true && !isRow(p));
  const units = doc.units.filter((u) => hasPages(doc, "unit", u.id));
  const directions = doc.projects.filter((p) => !str(p.parentId) && projectPageCount(doc, String(p.id)) > 0);
  return (
    <>
      <button
        type="button"
        className={props.activeId ? "qn-nav__home" : "qn-nav__home qn-nav__home--on"}
        onClick={() => props.onSelect(null)}
        data-nav-home
      >
        {t("notes.home")}
      </button>
      {starred.length > 0 && (
        <Section title={t("notes.group.starred")}>
          {starred.map((p) => (
            <button
              key={p.id}
              type="button"
              className={p.id === props.activeId ? "qn-nav__plain qn-nav__plain--on" : "qn-nav__plain"}
              onClick={() => props.onSelect(p.id)}
              data-starred-page={p.id}
            >
              {pageTitle(p)}
            </button>
          ))}
        </Section>
      )}
      <FreePages ctx={ctx} />
      {units.length > 0 && (
        <Section title={t("nav.tasks")}>
          {units.map((u) => (
            <OwnerBranch key={String(u.id)} ctx={ctx} kind="unit" record={u} />
          ))}
        </Section>
      )}
      <Section title={t("nav.projects")}>
        {directions.length === 0 ? (
          <p className="qn-nav__empty">{t("overview.no_task_pages")}</p>
        ) : (
          directions.map((d) => <ProjectBranch key={String(d.id)} ctx={ctx} project={d} seen={new Set()} />)
        )}
      </Section>
    </>
  );
}

function useNavState(props: NotesNavigatorProps) {
  const [closed, setClosed] = useState<ReadonlySet<string>>(new Set());
  const [projects, setProjects] = useState<Readonly<Record<string, boolean>>>({});
  const path = openProjectPath(props.data, findPage(props.data.pages, props.activeId));
  return {
    closed,
    toggleOwner: (key: string) =>
      setClosed((prev) => {
        const next = new Set(prev);
        if (!next.delete(key)) next.add(key);
        return next;
      }),
    projectOpen: (id: string) => projects[id] ?? path.has(id),
    toggleProject: (id: string, open: boolean) => setProjects((prev) => ({ ...prev, [id]: open })),
  };
}

export function NotesNavigator(props: NotesNavigatorProps) {
  const { data, activeId } = props;
  const [unfolded, setUnfolded] = useTreeFold(true);
  const [query, setQuery] = useState("");
  const [attaching, setAttaching] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingMove | null>(null);
  const state = useNavState(props);
  const ctx: NavContext = { props, ...state, attachFor: (p) => setAttaching(p.id), askMove: setPending };
  const page = findPage(data.pages, activeId) ?? null;
  const attachPage = findPage(data.pages, attaching);
  const movedPage = pending ? findPage(data.pages, pending.pageId) : undefined;
  const upload = page ? props.uploadFileFor(page) : undefined;
  // The first page opened here shows its editor without waiting for the chunk.
  useEffect(preloadPageEditor, []);
  return (
    <div className="qn-notes" data-notes-overview>
      {unfolded ? (
        <nav className="qn-nav" data-notes-navigator>
          <div className="qn-nav__top">
            <input
              className="qn-nav__search"
              type="search"
              value={query}
              placeholder={t("notes.search")}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== "Escape") return;
                e.stopPropagation();
                setQuery("");
              }}
              data-notes-search
            />
            <button type="button" className="qn-nav__fold" title={t("overview.collapse")} onClick={() => setUnfolded(false)} data-nav-fold>
              ‹
            </button>
          </div>
          <div className="qn-nav__body">
            {query.trim() ? <SearchResults doc={data} query={query} onSelect={props.onSelect} /> : <Sections ctx={ctx} />}
          </div>
          <div className="qn-nav__foot">
            {page ? (
              <button type="button" className="qn-nav__footbtn" title={t("overview.free_page_tip")} onClick={() => props.onCreateFree()} data-nav-new-page>
                {t("notes.new_page")}
              </button>
            ) : (
              <button type="button" className="qn-nav__footlink" title={t("notes.trash_tip")} onClick={() => openSettingsSection("trash")} data-nav-trash>
                {t("notes.trash")}
              </button>
            )}
          </div>
        </nav>
      ) : (
        <button type="button" className="qn-nav__unfold" title={t("overview.expand")} onClick={() => setUnfolded(true)} data-nav-unfold>
          ›
        </button>
      )}
      {page ? (
        <PageView page={page} onSave={props.onSave} onRename={props.onRename} onSelect={props.onSelect} {...(upload ? { uploadFile: upload } : {})} />
      ) : (
        <NotesHome data={data} onSelect={props.onSelect} onCreateFree={props.onCreateFree} />
      )}
      {attachPage && (
        <AttachPageDialog
          data={data}
          pageTitle={pageTitle(attachPage)}
          offers={(kind, id) => canAttachTo(data.pages, attachPage, kind, id)}
          onPick={(kind, id) => props.onAttach(attachPage.id, kind, id)}
          onClose={() => setAttaching(null)}
        />
      )}
      {pending && movedPage && (
        <ConfirmDialog
          tone="accent"
          title={translate("page.move_owner.title", { v0: pending.label })}
          message={translate("page.move_owner.body", { v0: pageTitle(movedPage), v1: pending.label })}
          confirmLabel={t("page.move_owner.ok")}
          onConfirm={() => {
            setPending(null);
            props.onAttach(pending.pageId, pending.owner.kind, pending.owner.id);
          }}
          onClose={() => setPending(null)}
        />
      )}
    </div>
  );
}
