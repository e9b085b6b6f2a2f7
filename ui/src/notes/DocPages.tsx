// The page strip of a document outside the notes (the editor's and the 3D
// area's): switch, rename in place, add and delete its pages.
import { useState } from "react";
import { t, translate } from "../core/texts";
import { ConfirmDialog } from "../frame";
import { NameField } from "./NameField";
import "./DocPages.css";

export interface DocPage {
  id: string;
  name: string;
}

export interface DocPagesProps {
  pages: readonly DocPage[];
  activeId: string | null;
  /** The word for one page in the accusative. */
  label?: string;
  onSelect(id: string): void;
  onAdd?: () => void;
  onRename(id: string, name: string): void;
  onDelete(id: string): void;
}

export function DocPages({ pages, activeId, label, onSelect, onAdd, onRename, onDelete }: DocPagesProps) {
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<DocPage | null>(null);
  const word = label ?? t("kind.page_acc");
  return (
    <div className="qn-docpages" role="tablist" data-doc-pages>
      {pages.map((page) => {
        const active = page.id === activeId;
        if (editing === page.id) {
          return (
            <NameField
              key={page.id}
              className="qn-docpages__field"
              initial={page.name}
              data-doc-page-field
              onDone={(name) => {
                setEditing(null);
                if (name !== null) onRename(page.id, name.trim() || page.name);
              }}
            />
          );
        }
        return (
          <span key={page.id} className={active ? "qn-docpages__page qn-docpages__page--on" : "qn-docpages__page"} data-doc-page={page.id}>
            <button
              type="button"
              role="tab"
              aria-selected={active}
              className="qn-docpages__name"
              title={translate(active ? "page.tip_rename" : "page.go_to", { v0: page.name })}
              onClick={() => onSelect(page.id)}
              onDoubleClick={() => active && setEditing(page.id)}
            >
              {page.name}
            </button>
            {active && pages.length > 1 && (
              <button type="button" className="qn-docpages__del" title={t("page.delete")} onClick={() => setDeleting(page)} data-doc-page-delete>
                ✕
              </button>
            )}
          </span>
        );
      })}
      {onAdd && (
        <button type="button" className="qn-docpages__add" title={translate("page.add_same_doc", { v0: word })} onClick={onAdd} data-doc-page-add>
          ＋
        </button>
      )}
      <span className="qn-docpages__sep" aria-hidden />
      {deleting && (
        <ConfirmDialog
          title={translate("common.delete_q", { v0: deleting.name })}
          message={t("page.delete.body")}
          confirmLabel={t("common.yes_delete")}
          onConfirm={() => {
            setDeleting(null);
            onDelete(deleting.id);
          }}
          onClose={() => setDeleting(null)}
        />
      )}
    </div>
  );
}
