// The "database" block: the name, one tab per view with its menu, and the
// chosen view drawn as a table or a board.
import { useMemo, useState } from "react";
import {
  addRow,
  addView,
  databaseRows,
  deleteView,
  findDatabase,
  patchDatabase,
  patchView,
  type DatabaseRecord,
  type DbView,
} from "../../core/model/databases";
import { useAppStore } from "../../core/store";
import { t } from "../../core/texts";
import { Popover, type AnchorRect, anchorOf } from "../../frame";
import { DatabaseBoard } from "./DatabaseBoard";
import { DatabaseTable } from "./DatabaseTable";
import { changeDoc } from "./dbChange";
import { NameInput } from "./NameInput";
import "./Database.css";


function ViewMenu({ db, view, at, onClose }: { db: DatabaseRecord; view: DbView; at: AnchorRect; onClose(): void }) {
  const last = db.views.length <= 1;
  return (
    <Popover rect={at} width={210} onClose={onClose}>
      <div className="qn-db__menu" data-db-view-menu={view.id}>
        <NameInput value={view.name} onCommit={(name) => changeDoc((doc) => patchView(doc, db.id, view.id, { name }))} />
        {view.kind === "board" &&
          db.columns
            .filter((c) => c.type === "select")
            .map((c) => (
              <button
                key={c.id}
                type="button"
                className={view.groupBy === c.id ? "qn-db__menuitem qn-db__menuitem--on" : "qn-db__menuitem"}
                onClick={() => changeDoc((doc) => patchView(doc, db.id, view.id, { groupBy: c.id }))}
                data-db-group-by={c.id}
              >
                {t("db.group_by")} {c.name}
              </button>
            ))}
        <button
          type="button"
          className={last ? "qn-db__menuitem qn-db__menuitem--dim" : "qn-db__menuitem qn-db__menuitem--danger"}
          disabled={last}
          onClick={() => {
            onClose();
            changeDoc((doc) => deleteView(doc, db.id, view.id));
          }}
          data-db-view-delete
        >
          {t("db.view.delete")}
        </button>
      </div>
    </Popover>
  );
}

function AddViewMenu({ db, at, onClose, onAdded }: { db: DatabaseRecord; at: AnchorRect; onClose(): void; onAdded(id: string): void }) {
  const add = (kind: "table" | "board") => {
    onClose();
    changeDoc((doc) => {
      const next = addView(doc, db.id, kind);
      const views = findDatabase(next, db.id)?.views ?? [];
      const added = views[views.length - 1];
      if (added) onAdded(added.id);
      return next;
    });
  };
  return (
    <Popover rect={at} width={160} onClose={onClose}>
      <div className="qn-db__menu" data-db-add-view-menu>
        <button type="button" className="qn-db__menuitem" onClick={() => add("table")} data-db-add-view="table">
          {t("view.table")}
        </button>
        <button type="button" className="qn-db__menuitem" onClick={() => add("board")} data-db-add-view="board">
          {t("view.kanban")}
        </button>
      </div>
    </Popover>
  );
}

export function DatabaseView({ dbId }: { dbId: string }) {
  const doc = useAppStore((s) => s.data);
  const db = useMemo(() => (doc ? findDatabase(doc, dbId) : undefined), [doc, dbId]);
  const rows = useMemo(() => (doc ? databaseRows(doc, dbId) : []), [doc, dbId]);
  const [viewId, setViewId] = useState<string | null>(null);
  const [viewMenu, setViewMenu] = useState<{ id: string; at: AnchorRect } | null>(null);
  const [addMenu, setAddMenu] = useState<AnchorRect | null>(null);
  if (!db) {
    return (
      <div className="qn-db qn-db--gone" contentEditable={false} data-database={dbId}>
        {t("db.deleted")}
      </div>
    );
  }
  const view = db.views.find((v) => v.id === viewId) ?? db.views[0]!;
  const menuView = viewMenu ? db.views.find((v) => v.id === viewMenu.id) : undefined;
  const onAddRow = () => changeDoc((d) => addRow(d, db.id).doc);
  return (
    <div className="qn-db" contentEditable={false} data-database={dbId} data-db-view-kind={view.kind}>
      <div className="qn-db__header">
        <NameInput value={db.name} className="qn-db__title" onCommit={(name) => changeDoc((d) => patchDatabase(d, db.id, { name }))} marker={{ "data-db-name": "" }} />
        <div className="qn-db__tabs" role="tablist">
          {db.views.map((v) => (
            <button
              key={v.id}
              type="button"
              role="tab"
              aria-selected={v.id === view.id}
              className={v.id === view.id ? "qn-db__tab qn-db__tab--on" : "qn-db__tab"}
              title={t("db.view.tip")}
              onClick={() => setViewId(v.id)}
              onContextMenu={(e) => {
                e.preventDefault();
                setViewMenu({ id: v.id, at: anchorOf(e.currentTarget) });
              }}
              data-db-view={v.id}
            >
              {v.name}
            </button>
          ))}
          <button type="button" className="qn-db__tab qn-db__tab--add" title={t("db.view.add")} onClick={(e) => setAddMenu(anchorOf(e.currentTarget))} data-db-view-add>
            {t("db.view.add_short")}
          </button>
        </div>
      </div>
      {view.kind === "board" ? <DatabaseBoard db={db} view={view} rows={rows} onAddRow={onAddRow} /> : <DatabaseTable db={db} rows={rows} onAddRow={onAddRow} />}
      {viewMenu && menuView && <ViewMenu db={db} view={menuView} at={viewMenu.at} onClose={() => setViewMenu(null)} />}
      {addMenu && <AddViewMenu db={db} at={addMenu} onClose={() => setAddMenu(null)} onAdded={setViewId} />}
    </div>
  );
}
