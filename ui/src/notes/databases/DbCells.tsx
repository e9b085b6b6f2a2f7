// The cells of a database table by column type, and the chip of a choice.
import { useState, type KeyboardEvent } from "react";
import { addOption, cellValue, setCell, type DatabaseRecord, type DbColumn, type DbOption } from "../../core/model/databases";
import type { PageRecord } from "../../core/model/types";
import { t } from "../../core/texts";
import { Popover, type AnchorRect, DatePicker, anchorOf } from "../../frame";
import { changeDoc, optionColours } from "./dbChange";

// Keys typed in a cell are the cell's, never the page editor's.
export const keepKeys = (e: KeyboardEvent) => e.stopPropagation();

export function OptionChip({ option }: { option: DbOption | null }) {
  if (!option) return <span className="qn-db__dash">—</span>;
  const { color, background } = optionColours(option.color);
  return (
    <span className="qn-db__chip" style={{ color, background }} data-db-option={option.id}>
      {option.name}
    </span>
  );
}


function SelectCell({ db, column, row, value }: { db: DatabaseRecord; column: DbColumn; row: PageRecord; value: unknown }) {
  const [at, setAt] = useState<AnchorRect | null>(null);
  // The new value's name is typed in the menu itself.
  const [naming, setNaming] = useState<string | null>(null);
  const close = () => {
    setAt(null);
    setNaming(null);
  };
  const store = (v: string | null) => {
    close();
    changeDoc((doc) => setCell(doc, row.id, column.id, v));
  };
  const addNew = (typed: string) => {
    const name = typed.trim();
    if (!name) return;
    close();
    changeDoc((doc) => {
      const added = addOption(doc, db.id, column.id, name);
      return added.optionId ? setCell(added.doc, row.id, column.id, added.optionId) : added.doc;
    });
  };
  const chosen = column.options.find((o) => o.id === value) ?? null;
  return (
    <>
      <button type="button" className="qn-db__cellbtn" onClick={(e) => setAt(anchorOf(e.currentTarget))} data-db-select={column.id}>
        <OptionChip option={chosen} />
      </button>
      {at && (
        <Popover rect={at} width={190} onClose={close}>
          <div className="qn-db__menu" data-db-select-menu>
            {column.options.map((o) => (
              <button key={o.id} type="button" className="qn-db__menuitem" onClick={() => store(o.id)} data-db-select-option={o.id}>
                <OptionChip option={o} />
              </button>
            ))}
            <button type="button" className="qn-db__menuitem" onClick={() => store(null)}>
              {t("common.clear")}
            </button>
            {naming === null ? (
              <button type="button" className="qn-db__menuitem qn-db__menuitem--add" onClick={() => setNaming("")} data-db-option-add>
                {t("db.option.add")}
              </button>
            ) : (
              <input
                className="qn-db__input"
                autoFocus
                value={naming}
                placeholder={t("db.option.name")}
                aria-label={t("db.option.name")}
                data-db-option-name
                onChange={(e) => setNaming(e.target.value)}
                onKeyDown={(e) => {
                  keepKeys(e);
                  if (e.key === "Enter") {
                    e.preventDefault();
                    addNew(naming);
                  } else if (e.key === "Escape") {
                    e.preventDefault();
                    setNaming(null);
                  }
                }}
              />
            )}
          </div>
        </Popover>
      )}
    </>
  );
}

function NumberCell({ value, store }: { value: unknown; store(v: number | null): void }) {
  const stored = typeof value === "number" ? String(value) : "";
  const [text, setText] = useState(stored);
  const [editing, setEditing] = useState(false);
  return (
    <input
      className="qn-db__input qn-db__input--number"
      inputMode="decimal"
      value={editing ? text : stored}
      onFocus={() => (setText(stored), setEditing(true))}
      onBlur={() => setEditing(false)}
      onChange={(e) => {
        setText(e.target.value);
        const raw = e.target.value.trim().replace(",", ".");
        const n = Number(raw);
        if (raw === "") store(null);
        else if (Number.isFinite(n)) store(n);
      }}
      onKeyDown={keepKeys}
      data-db-cell="number"
    />
  );
}

export function DbCell({ db, column, row }: { db: DatabaseRecord; column: DbColumn; row: PageRecord }) {
  const value = cellValue(row, column);
  const store = (v: unknown) => changeDoc((doc) => setCell(doc, row.id, column.id, v));
  const marker = { "data-db-cell": column.id };
  switch (column.type) {
    case "checkbox":
      return <input type="checkbox" className="qn-db__check" checked={value === true} onChange={(e) => store(e.target.checked)} onKeyDown={keepKeys} {...marker} />;
    case "date":
      return (
        <span className="qn-db__date" onKeyDown={keepKeys} {...marker}>
          <DatePicker bare portal value={typeof value === "string" ? value : null} onChange={(day) => store(day)} placeholder="—" />
        </span>
      );
    case "select":
      return <SelectCell db={db} column={column} row={row} value={value} />;
    case "number":
      return <NumberCell value={value} store={store} />;
    default:
      return <input className="qn-db__input" value={typeof value === "string" ? value : ""} onChange={(e) => store(e.target.value)} onKeyDown={keepKeys} {...marker} />;
  }
}
