// The table of a database: typed columns with their menu, rows as pages with
// a name cell that can be bound to a task, and the row actions.
import { memo, useState } from "react";
import { addColumn, boundTask, COLUMN_LABEL, COLUMN_TYPES, deleteColumn, patchColumn, type DatabaseRecord, type DbColumn } from "../../core/model/databases";
import type { PageRecord } from "../../core/model/types";
import { patchPage, removePageTree } from "../../core/pages";
import { useAppStore } from "../../core/store";
import { t, type TextKey } from "../../core/texts";
import { Popover, type AnchorRect, WindowedList, TaskPicker, anchorOf } from "../../frame";
import { StatusChip, openTaskCard } from "../blocks/TaskLinkBlock";
import { taskCardOf } from "../blocks/liveBlocks";
import { openPage } from "../editor/pageOpener";
import { changeDoc } from "./dbChange";
import { DbCell, keepKeys } from "./DbCells";
import { NameInput } from "./NameInput";


function ColumnMenu({ db, column, at, onClose }: { db: DatabaseRecord; column: DbColumn; at: AnchorRect; onClose(): void }) {
  return (
    <Popover rect={at} width={210} onClose={onClose}>
      <div className="qn-db__menu" data-db-column-menu={column.id}>
        <NameInput value={column.name} onCommit={(name) => changeDoc((doc) => patchColumn(doc, db.id, column.id, { name }))} />
        {COLUMN_TYPES.map((type) => (
          <button
            key={type}
            type="button"
            className={type === column.type ? "qn-db__menuitem qn-db__menuitem--on" : "qn-db__menuitem"}
            onClick={() => changeDoc((doc) => patchColumn(doc, db.id, column.id, { type }))}
            data-db-column-type={type}
          >
            {t(COLUMN_LABEL[type] as TextKey)}
          </button>
        ))}
        <button
          type="button"
          className="qn-db__menuitem qn-db__menuitem--danger"
          onClick={() => {
            onClose();
            changeDoc((doc) => deleteColumn(doc, db.id, column.id));
          }}
          data-db-column-delete
        >
          {t("db.col.delete")}
        </button>
      </div>
    </Popover>
  );
}

function NameCell({ row }: { row: PageRecord }) {
  const taskId = typeof row.taskId === "string" ? row.taskId : "";
  // Only the bound task is followed, so a change elsewhere leaves the row alone.
  const task = useAppStore((s) => (s.data ? boundTask(s.data, row) : undefined));
  const [picker, setPicker] = useState<AnchorRect | null>(null);
  const card = task ? taskCardOf(task) : null;
  return (
    <div className="qn-db__name">
      {card ? (
        <button type="button" className="qn-db__task" title={t("task.open")} onClick={() => openTaskCard(taskId)} data-db-row-task={taskId}>
          <span className="qn-db__tasktitle">{card.title}</span>
          <StatusChip status={card.status} />
        </button>
      ) : (
        <input
          className="qn-db__input qn-db__input--name"
          value={row.title}
          placeholder={t("common.untitled")}
          onChange={(e) => changeDoc((d) => patchPage(d, row.id, { title: e.target.value }))}
          onKeyDown={keepKeys}
          data-db-row-title
        />
      )}
      <button
        type="button"
        className={card ? "qn-db__act qn-db__act--kept" : "qn-db__act"}
        title={t(card ? "db.other_task" : "db.bind_task")}
        onClick={(e) => setPicker(anchorOf(e.currentTarget))}
        data-db-row-bind
      >
        ☐
      </button>
      <button type="button" className="qn-db__act" title={t("db.open_row")} onClick={() => openPage(row.id)} data-db-row-open>
        ⧉
      </button>
      {picker && <RowTaskPicker row={row} taskId={taskId} at={picker} onClose={() => setPicker(null)} />}
    </div>
  );
}

function RowTaskPicker({ row, taskId, at, onClose }: { row: PageRecord; taskId: string; at: AnchorRect; onClose(): void }) {
  const doc = useAppStore((s) => s.data);
  if (!doc) return null;
  return (
    <TaskPicker
      rect={at}
      tasks={doc.tasks}
      projects={doc.projects}
      onPick={(id) => changeDoc((d) => patchPage(d, row.id, { taskId: id }))}
      onClose={onClose}
      {...(taskId ? { onClear: () => changeDoc((d) => patchPage(d, row.id, { taskId: null })) } : {})}
    />
  );
}

// A long table scrolls inside the block and draws only the rows in view.
const WINDOW_FROM = 40;
const VIEW_ROWS = 14;
const ROW_HEIGHT = 36;

// A row draws again only when its page, its database or the columns' widths change.
const TableRow = memo(function TableRow({ db, row, columns }: { db: DatabaseRecord; row: PageRecord; columns: string }) {
  return (
    <div className="qn-db__row" style={{ gridTemplateColumns: columns }} data-db-row={row.id}>
      <NameCell row={row} />
      {db.columns.map((c) => (
        <div key={c.id} className="qn-db__td">
          <DbCell db={db} column={c} row={row} />
        </div>
      ))}
      <button type="button" className="qn-db__act" title={t("db.row.delete")} onClick={() => changeDoc((doc) => removePageTree(doc, row.id))} data-db-row-delete>
        ✕
      </button>
    </div>
  );
});

export function DatabaseTable({ db, rows, onAddRow }: { db: DatabaseRecord; rows: readonly PageRecord[]; onAddRow(): void }) {
  const [menu, setMenu] = useState<{ column: DbColumn; at: AnchorRect } | null>(null);
  const grid = { gridTemplateColumns: `minmax(160px, 1.4fr) ${db.columns.map((c) => `${c.width}px`).join(" ")} 32px` };
  const current = menu ? db.columns.find((c) => c.id === menu.column.id) : undefined;
  return (
    <div className="qn-db__table" data-db-table>
      <div className="qn-db__row qn-db__row--head" style={grid}>
        <div className="qn-db__th">{t("common.name")}</div>
        {db.columns.map((c) => (
          <button key={c.id} type="button" className="qn-db__th qn-db__th--col" title={t("db.col.tip")} onClick={(e) => setMenu({ column: c, at: anchorOf(e.currentTarget) })} data-db-column={c.id}>
            {c.name}
          </button>
        ))}
        <button type="button" className="qn-db__th qn-db__th--add" title={t("db.col.add")} onClick={() => changeDoc((doc) => addColumn(doc, db.id))} data-db-column-add>
          ＋
        </button>
      </div>
      {rows.length > WINDOW_FROM ? (
        <WindowedList
          className="qn-db__rows"
          style={{ height: VIEW_ROWS * ROW_HEIGHT }}
          count={rows.length}
          rowHeight={ROW_HEIGHT}
          renderRow={(i) => <TableRow key={rows[i]!.id} db={db} row={rows[i]!} columns={grid.gridTemplateColumns} />}
          data-db-rows={rows.length}
        />
      ) : (
        rows.map((row) => <TableRow key={row.id} db={db} row={row} columns={grid.gridTemplateColumns} />)
      )}
      <div className="qn-db__foot">
        <button type="button" className="qn-db__addrow" onClick={onAddRow} data-db-add-row>
          {t("db.add_row")}
        </button>
        <span className="qn-db__hint">
          {" · "}
          {t("db.add_row_hint")}
        </span>
      </div>
      {menu && current && <ColumnMenu db={db} column={current} at={menu.at} onClose={() => setMenu(null)} />}
    </div>
  );
}
