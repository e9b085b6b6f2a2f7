// A task's, note's or work item's pages: its page tree beside the open page.
import type { OwnerKind, PageRecord, Rec } from "../core/model/types";
import { findPage, firstRootPage, ownerPages } from "../core/pages";
import { t } from "../core/texts";
import { PageTree } from "./PageTree";
import { PageView } from "./PageView";
import { useOwnerDropTarget } from "./useOwnerDropTarget";
import { useTreeFold } from "./useTreeFold";
import "./ObjectPagesView.css";

export interface ObjectPagesViewProps {
  object: Rec;
  ownerKind: OwnerKind;
  pages: readonly PageRecord[];
  activeId: string | null;
  onSelect(id: string): void;
  onSave(id: string, patch: { content: string }): void;
  onRename(id: string, title: string): void;
  onCreateChild(id: string): void;
  onCreateRoot(): void;
  onDelete(id: string): void;
  uploadFile?: (file: File) => Promise<string>;
  onOpenObject?: () => void;
}

const str = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

/** The open page when it is one of the object's, else the object's main page. */
export function selectedObjectPage(pages: readonly PageRecord[], kind: OwnerKind, id: string, activeId: string | null): PageRecord | null {
  const own = ownerPages(pages, kind, id);
  return findPage(own, activeId) ?? firstRootPage(own, kind, id) ?? null;
}

function TreeHead({ object, ownerKind, onCreateRoot, onOpenObject, onFold }: ObjectPagesViewProps & { onFold(): void }) {
  const id = String(object.id);
  const drop = useOwnerDropTarget(ownerKind, id);
  return (
    <div
      className={drop.over ? "qn-objpages__head qn-objpages__head--drop" : "qn-objpages__head"}
      title={t("page.tree.top_drop")}
      onDragOver={drop.onDragOver}
      onDragLeave={drop.onDragLeave}
      onDrop={drop.onDrop}
      data-tree-head-drop
    >
      <span className="qn-objpages__name">{str(object.title) || str(object.name) || t("common.untitled")}</span>
      {onOpenObject && (
        <button
          type="button"
          className="qn-objpages__add"
          title={t(ownerKind === "note" ? "notes.open_note_card" : "notes.open_task_card")}
          onClick={onOpenObject}
          data-open-object
        >
          ↗
        </button>
      )}
      <button type="button" className="qn-objpages__add" title={t("page.new_root")} aria-label={t("page.new_root")} onClick={onCreateRoot} data-new-root-page>
        ＋
      </button>
      <button type="button" className="qn-objpages__add" title={t("notes.collapse_tree")} onClick={onFold} data-tree-fold>
        ‹
      </button>
    </div>
  );
}

export function ObjectPagesView(props: ObjectPagesViewProps) {
  const { object, ownerKind, pages, activeId, onSelect } = props;
  const id = String(object.id);
  const own = ownerPages(pages, ownerKind, id);
  const page = selectedObjectPage(pages, ownerKind, id, activeId);
  const main = firstRootPage(own, ownerKind, id);
  const isOwn = (pageId: string) => own.some((p) => p.id === pageId);
  const [unfolded, setUnfolded] = useTreeFold(true);
  return (
    <div className="qn-objpages" data-object-pages={id}>
      {!unfolded ? (
        <button type="button" className="qn-objpages__unfold" title={t("notes.expand_tree")} onClick={() => setUnfolded(true)} data-tree-unfold>
          ›
        </button>
      ) : (
        <aside className="qn-objpages__tree">
          <TreeHead {...props} onFold={() => setUnfolded(false)} />
          <div className="qn-objpages__body">
            {own.length === 0 ? (
              <p className="qn-objpages__none">{t("notes.no_pages")}</p>
            ) : (
              <PageTree
                pages={own}
                activeId={page?.id ?? null}
                onSelect={onSelect}
                onCreateChild={props.onCreateChild}
                onDelete={props.onDelete}
                undeletableId={main?.id ?? null}
              />
            )}
          </div>
        </aside>
      )}
      <PageView
        page={page}
        onSave={props.onSave}
        onRename={props.onRename}
        {...(props.uploadFile ? { uploadFile: props.uploadFile } : {})}
        onSelect={onSelect}
        canSelect={isOwn}
        empty={t("notes.no_pages_obj")}
      />
    </div>
  );
}
