// A window over the page that picks a file of the work's project panel.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useAppStore } from "../../core/store";
import { t } from "../../core/texts";
import { itemKindLabel, type PanelItem } from "../../files";
import { projectFileRows } from "./projectFiles";
import "./ProjectFilePicker.css";

export interface ProjectFilePickerProps {
  unitId: string | null;
  onPick(item: PanelItem): void;
  onClose(): void;
}

export function ProjectFilePicker({ unitId, onPick, onClose }: ProjectFilePickerProps) {
  const doc = useAppStore((s) => s.data);
  const [search, setSearch] = useState("");
  const [lit, setLit] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);
  const { rows, note } = useMemo(() => (doc ? projectFileRows(doc, unitId, search) : { rows: [], note: null }), [doc, unitId, search]);
  useEffect(() => setLit(0), [search]);
  const pick = (item: PanelItem | undefined) => {
    if (!item) return;
    onClose();
    onPick(item);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape") onClose();
    else if (e.key === "ArrowDown") setLit((i) => Math.min(rows.length - 1, i + 1));
    else if (e.key === "ArrowUp") setLit((i) => Math.max(0, i - 1));
    else if (e.key === "Enter") pick(rows[lit]);
    else return;
    e.preventDefault();
  };
  return (
    <div className="qn-filepick" onMouseDown={(e) => e.target === e.currentTarget && onClose()} data-project-file-picker>
      <div className="qn-filepick__box" role="dialog" aria-label={t("page.file_pick.ph")} onKeyDown={onKeyDown}>
        <input
          ref={field}
          className="qn-filepick__search"
          placeholder={t("page.file_pick.ph")}
          aria-label={t("page.file_pick.ph")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {note !== null && <p className="qn-filepick__note" data-project-file-note>{note}</p>}
        <div className="qn-filepick__list">
          {rows.map((item, i) => (
            <button
              key={item.id}
              type="button"
              className={i === lit ? "qn-filepick__row qn-filepick__row--lit" : "qn-filepick__row"}
              onMouseEnter={() => setLit(i)}
              onClick={() => pick(item)}
              data-project-file={item.id}
            >
              <span className="qn-filepick__name">{item.name}</span>
              <span className="qn-filepick__kind">{itemKindLabel(item)}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
