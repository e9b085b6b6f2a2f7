// The full-window picker of a document of the area's kind across every task,
// note and (in the canvas) space board, with its scopes, a search across all
// projects and the creation of a new one.
import { useEffect, useMemo, useRef, useState } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t, translate } from "../../core/texts";
import { pickerItems, pickerList, type NeedKind, type PickItem } from "./documentPicker";
import "./opening.css";

export interface DocumentPickerProps {
  doc: KestrixDocument;
  need: NeedKind;
  word: string;
  onPick: (item: PickItem) => void;
  onCreate: (scope: string | null, name: string, target: PickItem | null) => void;
  onNewSpace?: (projectId: string, name: string) => void;
  onClose: () => void;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const idOf = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const ICON: Record<string, string> = { space: "🗺️", note: "📝", task: "☑" };

export function DocumentPicker({ doc, need, word, onPick, onCreate, onNewSpace, onClose }: DocumentPickerProps) {
  const [search, setSearch] = useState("");
  const [scope, setScope] = useState("all");
  const [selected, setSelected] = useState<string | null>(null);
  const [name, setName] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const items = useMemo(() => pickerItems(doc, need), [doc, need]);
  const shown = useMemo(() => pickerList(doc, items, search, scope), [doc, items, search, scope]);
  const directions = doc.projects.filter((p) => !idOf(p.parentId));
  const projectName = (id: string | null) => text(doc.projects.find((p) => idOf(p.id) === id)?.name);
  const count = (id: string) => pickerList(doc, items, "", id).length;
  const chosen = shown.find((i) => i.id === selected) ?? null;
  const scopeProject = scope !== "all" && scope !== "unbound" ? scope : null;

  useEffect(() => {
    field.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const sub = (i: PickItem) =>
    [
      projectName(i.projectId) || t("pick.unbound_scope"),
      i.kind === "space" ? t("pick.space_word") : i.openable ? translate("page.count_short", { v0: i.pages }) : translate("pick.missing", { v0: word.toLowerCase() }),
      i.time ? i.time.slice(0, 10) : "",
    ]
      .filter(Boolean)
      .join(" · ");
  const create = () => onCreate(scopeProject, name.trim() || word, chosen);
  const where = chosen ? translate("obj.in_quoted", { v0: chosen.title || t("common.untitled") }) : scopeProject ? translate("obj.in_quoted", { v0: projectName(scopeProject) }) : t("pick.unbound_scope");

  const scopeRow = (id: string, label: string, n: number, depth = 0, color = "") => (
    <button key={id} type="button" className={`qn-dp__scope${scope === id ? " on" : ""}`} style={{ paddingLeft: 10 + depth * 14 }} data-dp-scope={id} onClick={() => setScope(id)}>
      {color && <i className="qn-dp__dot" style={{ background: color }} />}
      <span>{label}</span>
      <small>{n}</small>
    </button>
  );

  return (
    <div className="qn-dp" data-document-picker onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="qn-dp__box" role="dialog" aria-modal="true">
        <header className="qn-dp__head">
          <input ref={field} className="qn-dp__search" data-dp-search placeholder={t("pick.search_all")} value={search} onChange={(e) => setSearch(e.target.value)} />
          <button type="button" className="qn-ps__btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
        </header>
        <div className="qn-dp__main">
          <nav className="qn-dp__where">
            <h4>{t("pick.where")}</h4>
            {scopeRow("all", t("pick.everywhere"), items.length)}
            {scopeRow("unbound", t("obj.unbound"), count("unbound"))}
            {directions.length === 0 && <p className="qn-ps__note">{t("proj.no_directions")}</p>}
            {directions.map((d) => [
              scopeRow(idOf(d.id), text(d.name), count(idOf(d.id)), 0, text(d.color)),
              ...doc.projects.filter((p) => idOf(p.parentId) === idOf(d.id)).map((p: Rec) => scopeRow(idOf(p.id), text(p.name), count(idOf(p.id)), 1, text(p.color))),
            ])}
          </nav>
          <div className="qn-dp__list">
            {search.trim() !== "" && (
              <div className="qn-dp__found">
                {t("pick.found_all")} {shown.length}
              </div>
            )}
            {shown.map((i) => (
              <div
                key={`${i.kind}:${i.id}`}
                className={`qn-dp__item${selected === i.id ? " on" : ""}${i.openable ? "" : " off"}`}
                data-dp-item={i.id}
                data-dp-openable={i.openable ? "" : undefined}
                title={i.openable ? t("pick.dblclick_open") : t("pick.no_page_of_kind")}
                onClick={() => setSelected(i.id)}
                onDoubleClick={() => i.openable && onPick(i)}
              >
                <span className="qn-dp__icon">{ICON[i.kind]}</span>
                <span className="qn-dp__text">
                  <b>{i.title || (i.kind === "space" ? t("space.word") : t("common.untitled"))}</b>
                  <small>{sub(i)}</small>
                </span>
                {i.openable && (
                  <button type="button" className="qn-dp__open" onClick={(e) => (e.stopPropagation(), onPick(i))}>
                    {t("pick.open_btn")}
                  </button>
                )}
              </div>
            ))}
            {shown.length === 0 && (
              <p className="qn-ps__note qn-dp__empty">{search.trim() !== "" ? t("common.nothing_found") : `${t("common.empty_here")} ${t("pick.create_below")}`}</p>
            )}
          </div>
        </div>
        <footer className="qn-dp__foot">
          <span className="qn-dp__where-line">
            {t("common.create")} {where}
          </span>
          <input className="qn-dp__name" data-dp-name placeholder={word} value={name} onChange={(e) => setName(e.target.value)} onKeyDown={(e) => e.key === "Enter" && create()} />
          <button type="button" className="qn-ps__btn qn-ps__btn--main" data-dp-create onClick={create}>
            {t("common.plus_create")}
          </button>
          {need === "canvas" && scopeProject && onNewSpace && (
            <button type="button" className="qn-ps__btn" title={t("space.new_in")} data-dp-space onClick={() => onNewSpace(scopeProject, name.trim() || t("space.word"))}>
              {t("space.new_emoji")}
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}
