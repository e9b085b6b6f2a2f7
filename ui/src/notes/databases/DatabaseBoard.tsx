// The board of a database: one column per choice of the grouping column and
// one for rows without a value; cards move between them by dragging.
import { memo, useState, type DragEvent } from "react";
import { boardColumns, boardGroupColumn, boundTask, rowTitleWith, setCell, type DatabaseRecord, type DbView } from "../../core/model/databases";
import type { PageRecord } from "../../core/model/types";
import { useAppStore } from "../../core/store";
import { t } from "../../core/texts";
import { openPage } from "../editor/pageOpener";
import { changeDoc } from "./dbChange";
import { OptionChip } from "./DbCells";

export const ROW_DRAG_TYPE = "text/qn-db-row";

// A card draws again only when its page or its bound task changes.
const BoardCard = memo(function BoardCard({ row }: { row: PageRecord }) {
  const task = useAppStore((s) => (s.data ? boundTask(s.data, row) : undefined));
  return (
    <button
      type="button"
      draggable
      className="qn-db__card"
      onDragStart={(e) => {
        e.dataTransfer.setData(ROW_DRAG_TYPE, row.id);
        e.dataTransfer.effectAllowed = "move";
        e.stopPropagation();
      }}
      onClick={() => openPage(row.id)}
      data-db-card={row.id}
    >
      {rowTitleWith(task, row)}
    </button>
  );
});

export function DatabaseBoard({ db, view, rows, onAddRow }: { db: DatabaseRecord; view: DbView; rows: readonly PageRecord[]; onAddRow(): void }) {
  const [over, setOver] = useState<string | null>(null);
  const column = boardGroupColumn(db, view);
  if (!column) return <p className="qn-db__need" data-db-board-need>{t("db.board.need_select")}</p>;
  const drop = (optionId: string | null) => (e: DragEvent) => {
    e.preventDefault();
    setOver(null);
    const rowId = e.dataTransfer.getData(ROW_DRAG_TYPE);
    if (rowId) changeDoc((d) => setCell(d, rowId, column.id, optionId));
  };
  return (
    <div className="qn-db__board" data-db-board={column.id}>
      {boardColumns(rows, column).map(({ option, rows: cards }) => {
        const key = option?.id ?? "";
        return (
          <div
            key={key || "none"}
            className={over === key ? "qn-db__lane qn-db__lane--over" : "qn-db__lane"}
            onDragOver={(e) => {
              if (!e.dataTransfer.types.includes(ROW_DRAG_TYPE)) return;
              e.preventDefault();
              setOver(key);
            }}
            onDragLeave={() => setOver((o) => (o === key ? null : o))}
            onDrop={drop(option?.id ?? null)}
            data-db-lane={key}
          >
            <div className="qn-db__lanehead">
              <OptionChip option={option ?? { id: "", name: t("db.no_value"), color: "grey" }} />
              <span className="qn-db__count">{cards.length}</span>
            </div>
            {cards.map((row) => (
              <BoardCard key={row.id} row={row} />
            ))}
            {!option && (
              <button type="button" className="qn-db__addrow" onClick={onAddRow} data-db-add-row>
                {t("db.add_row")}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
