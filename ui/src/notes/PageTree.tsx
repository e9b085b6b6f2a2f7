// The page tree every place that lists pages uses: rows with chevrons, the
// main page's lock, inline rename, the page menu and drag and drop.
import { useState, type DragEvent, type MouseEvent } from "react";
import type { PageRecord } from "../core/model/types";
import { pageTitle } from "../core/pages";
import { useAppStore } from "../core/store";
import { t } from "../core/texts";
import { ContextMenu, ContextMenuItem } from "../frame";
import { acceptsPageDrop, endPageDrag, PAGE_DRAG_TYPE, startPageDrag } from "./pageDrag";
import { canMoveStep, dropPage, movePageStep, renamePage } from "../core/pageOperations";
import { dropPosition, mainPageIds, rowIndent, treeRows, type DropPosition, type TreeRow } from "./pageTreeRows";
import { NameField } from "./NameField";
import "./PageTree.css";

export interface PageTreeProps {
  pages: readonly PageRecord[];
  activeId?: string | null;
  onSelect(id: string): void;
  onCreateChild?: (id: string) => void;
  onDelete?: (id: string) => void;
  undeletableId?: string | null;
  indent?: number;
  dense?: boolean;
  onMoveTo?: (page: PageRecord) => void;
}

interface MenuAt {
  id: string;
  x: number;
  y: number;
}

export function PageTree(props: PageTreeProps) {
  const { pages, activeId, onSelect, onCreateChild, indent = 0, dense = false } = props;
  const readOnly = useAppStore((s) => s.readOnly);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [pending, setPending] = useState<{ id: string; where: DropPosition } | null>(null);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const rows = treeRows(pages, collapsed);
  const mains = mainPageIds(pages);

  const toggle = (id: string, open?: boolean) =>
    setCollapsed((prev) => {
      const next = new Set(prev);
      const shut = open === undefined ? !next.has(id) : !open;
      if (shut) next.add(id);
      else next.delete(id);
      return next;
    });

  const openMenu = (e: MouseEvent, id: string) => {
    e.preventDefault();
    e.stopPropagation();
    const rect = (e.currentTarget as HTMLElement).closest(".qn-ptree__row")?.getBoundingClientRect();
    setMenu({ id, x: rect ? rect.left + 12 : e.clientX, y: rect ? rect.bottom : e.clientY });
  };

  const dragHandlers = (row: TreeRow) => ({
    onDragStart(e: DragEvent) {
      startPageDrag(row.page, pages);
      e.dataTransfer.setData(PAGE_DRAG_TYPE, row.page.id);
      e.dataTransfer.effectAllowed = "move";
    },
    onDragEnd() {
      endPageDrag();
      setPending(null);
    },
    onDragOver(e: DragEvent) {
      if (!acceptsPageDrop(row.page)) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = "move";
      const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
      const where = dropPosition(e.clientY - rect.top, rect.height);
      if (pending?.id !== row.page.id || pending.where !== where) setPending({ id: row.page.id, where });
    },
    onDragLeave() {
      if (pending?.id === row.page.id) setPending(null);
    },
    onDrop(e: DragEvent) {
      if (!acceptsPageDrop(row.page)) return;
      e.preventDefault();
      e.stopPropagation();
      const dragged = e.dataTransfer.getData(PAGE_DRAG_TYPE);
      const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
      const where = dropPosition(e.clientY - rect.top, rect.height);
      setPending(null);
      endPageDrag();
      if (where === "inside") toggle(row.page.id, true);
      if (dragged) dropPage(dragged, row.page.id, where);
    },
  });

  return (
    <div className={dense ? "qn-ptree qn-ptree--dense" : "qn-ptree"} role="tree" data-page-tree>
      {rows.map((row) => {
        const { page, depth, hasChildren } = row;
        const isMain = mains.has(page.id);
        const open = !collapsed.has(page.id);
        const drop = pending?.id === page.id ? pending.where : null;
        const cls = ["qn-ptree__row", page.id === activeId ? "qn-ptree__row--active" : "", drop ? `qn-ptree__row--${drop}` : ""]
          .filter(Boolean)
          .join(" ");
        return (
          <div
            key={page.id}
            className={cls}
            role="treeitem"
            aria-expanded={hasChildren ? open : undefined}
            aria-selected={page.id === activeId}
            data-page-id={page.id}
            data-depth={depth}
            data-drop={drop ?? undefined}
            style={{ paddingLeft: rowIndent(depth, indent, dense) }}
            draggable={!readOnly && !isMain && renaming !== page.id}
            onClick={() => onSelect(page.id)}
            onContextMenu={(e) => !readOnly && openMenu(e, page.id)}
            {...dragHandlers(row)}
          >
            {hasChildren ? (
              <button
                type="button"
                className={open ? "qn-ptree__chevron qn-ptree__chevron--open" : "qn-ptree__chevron"}
                aria-label={open ? "−" : "+"}
                onClick={(e) => {
                  e.stopPropagation();
                  toggle(page.id);
                }}
              >
                ›
              </button>
            ) : (
              <span className="qn-ptree__chevron qn-ptree__chevron--none" />
            )}
            <span className="qn-ptree__icon" aria-hidden>
              ▤
            </span>
            {renaming === page.id ? (
              <NameField
                className="qn-ptree__rename"
                initial={page.title}
                placeholder={pageTitle(page)}
                data-page-rename
                onClick={(e) => e.stopPropagation()}
                onDone={(name) => {
                  if (name !== null) renamePage(page.id, name);
                  setRenaming(null);
                }}
              />
            ) : (
              <span
                className="qn-ptree__title"
                title={t("page.tree.row_tip")}
                onDoubleClick={(e) => {
                  if (readOnly) return;
                  e.stopPropagation();
                  setRenaming(page.id);
                }}
              >
                {pageTitle(page)}
              </span>
            )}
            {isMain && (
              <span className="qn-ptree__lock" title={t("page.tree.main_page")} data-main-page>
                🔒
              </span>
            )}
            {onCreateChild && !readOnly && (
              <button
                type="button"
                className="qn-ptree__action"
                title={t("page.child_in", { v0: pageTitle(page) })}
                data-page-add-child
                onClick={(e) => {
                  e.stopPropagation();
                  onCreateChild(page.id);
                }}
              >
                ＋
              </button>
            )}
            {!readOnly && (
              <button type="button" className="qn-ptree__action" title={t("page.tree.menu")} data-page-menu onClick={(e) => openMenu(e, page.id)}>
                ⋯
              </button>
            )}
          </div>
        );
      })}
      {menu && (
        <PageMenu
          {...props}
          at={menu}
          mains={mains}
          onClose={() => setMenu(null)}
          onRename={(id) => setRenaming(id)}
        />
      )}
    </div>
  );
}

interface PageMenuProps extends PageTreeProps {
  at: MenuAt;
  mains: ReadonlySet<string>;
  onClose(): void;
  onRename(id: string): void;
}

function PageMenu({ pages, at, mains, onClose, onRename, onCreateChild, onDelete, undeletableId, onMoveTo }: PageMenuProps) {
  const doc = useAppStore((s) => s.data);
  const page = pages.find((p) => p.id === at.id);
  if (!page || !doc) return null;
  const run = (fn: () => void) => () => {
    onClose();
    fn();
  };
  const step = (dir: "up" | "down" | "out", key: "page.tree.up" | "page.tree.down" | "page.tree.out") => (
    <ContextMenuItem label={t(key)} disabled={!canMoveStep(doc, page.id, dir)} onClick={run(() => movePageStep(page.id, dir))} marker={{ "data-page-step": dir }} />
  );
  return (
    <ContextMenu x={at.x} y={at.y} width={220} onClose={onClose} marker={{ "data-page-menu-open": page.id }}>
      {onCreateChild && <ContextMenuItem label={t("page.child_in", { v0: pageTitle(page) })} onClick={run(() => onCreateChild(page.id))} />}
      <ContextMenuItem label={t("page.tree.rename")} onClick={run(() => onRename(page.id))} marker={{ "data-page-rename-item": "" }} />
      {step("up", "page.tree.up")}
      {step("down", "page.tree.down")}
      {step("out", "page.tree.out")}
      {onMoveTo && !mains.has(page.id) && <ContextMenuItem label={t("page.attach_to")} onClick={run(() => onMoveTo(page))} />}
      {onDelete && page.id !== undeletableId && (
        <ContextMenuItem label={t("page.delete_with_children")} danger onClick={run(() => onDelete(page.id))} marker={{ "data-page-delete": "" }} />
      )}
    </ContextMenu>
  );
}
