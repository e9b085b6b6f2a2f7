// The body of an elements node: the project's element sets opened as tabs,
// the active set's pictures with their names, and what each connected
// model takes of them. Sets live in the document; the tabs in the node.
import { useEffect, useRef, useState, type ClipboardEvent, type DragEvent, type MouseEvent } from "react";
import { useMediaUrl } from "../../core/media/useMediaUrl";
import type { KestrixDocument } from "../../core/model/types";
import { t } from "../../core/texts";
import { InlineName, type NameVerdict } from "./InlineName";
import { RefNameEditor } from "./RefNameEditor";
import { activeSetOf, itemRemove, itemRename, nameWhyText, setById, setCreate, setDelete, setNameCheck, setRename, setsOfProject, type ElementItem, type ElementSet } from "./tags";
import { tagTarget } from "./tagTarget";

const MAX_TYPED = 40;

export interface ElementsPanelProps {
  sets: readonly string[];
  active: string | null;
  doc: KestrixDocument | null;
  projectId: string | null;
  /** The report lines of the node: one per connected model. */
  report: readonly string[];
  /** Absent where nothing may be written. */
  onPatch?: ((patch: { sets?: string[]; active?: string | null }) => void) | undefined;
  onDoc?: ((next: KestrixDocument) => void) | undefined;
  /** Takes a change of the sets together with the node's tabs as one step; in place of `onDoc` and `onPatch` for it. */
  onStep?: ((next: KestrixDocument, patch?: { sets?: string[]; active?: string | null }) => void) | undefined;
  /** Puts an element's tag into the prompt it belongs in; without it, into the last focused prompt field. */
  onInsert?: ((name: string) => void) | undefined;
  /** Drops and pastes of pictures: whether a drag's types may land, and taking its data, answering the note to show. */
  drop?: {
    accepts(types: readonly string[]): boolean;
    take(data: DataTransfer): Promise<string>;
    /** Takes the system clipboard's picture, for a paste that carries nothing the page can read. */
    clipboard?(): Promise<string>;
  } | undefined;
}

function SetName({ set, doc, projectId, onDone }: { set: ElementSet; doc: KestrixDocument; projectId: string | null; onDone: (name: string | null) => void }) {
  const check = (typed: string): NameVerdict => {
    const c = setNameCheck(doc, projectId, typed, set.id);
    return c.ok ? { ok: true, name: c.name } : { ok: false, why: nameWhyText(c.why === "dup" ? "set_dup" : "set_empty") };
  };
  return <InlineName initial={set.name} check={check} onDone={onDone} maxLength={MAX_TYPED} className="qn-elpanel__rename" inputData={{ "data-el-set-input": "" }} whyData={{ "data-el-set-why": "" }} />;
}

function Tile({ item, taken, onRename, onRemove, onInsert }: { item: ElementItem; taken: readonly string[]; onRename?: ((name: string) => void) | undefined; onRemove?: (() => void) | undefined; onInsert?: ((name: string) => void) | undefined }) {
  const src = useMediaUrl(item.mediaId);
  const insert = (e: MouseEvent) => {
    if (!(e.altKey || e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    if (onInsert) onInsert(item.name);
    else tagTarget()?.insert(`@${item.name}`);
  };
  return (
    <div className="qn-elpanel__tile" data-el-item={item.id}>
      <button type="button" className="qn-elpanel__pic" title={t("el.item_pic_tip", { v0: item.name })} onClick={insert} onMouseDown={(e) => e.preventDefault()}>
        {src && <img src={src} alt="" draggable={false} />}
      </button>
      <RefNameEditor n={0} name={item.name} taken={taken} required title={t("el.item_name_tip", { v0: `@${item.name}` })} onRename={onRename} />
      {onRemove && (
        <button type="button" className="qn-elpanel__x" title={t("el.item_remove")} onClick={onRemove}>
          ✕
        </button>
      )}
    </div>
  );
}

function SetsMenu({ open, all, active, onOpen, onNew, onRename, onDelete, onClose }: {
  open: readonly string[];
  all: readonly ElementSet[];
  active: ElementSet | undefined;
  onOpen: (id: string) => void;
  onNew: () => void;
  onRename: () => void;
  onDelete: () => void;
  onClose: () => void;
}) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const away = (e: PointerEvent) => {
      if (!host.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener("pointerdown", away, true);
    return () => document.removeEventListener("pointerdown", away, true);
  }, [onClose]);
  const closed = all.filter((s) => !open.includes(s.id));
  const entry = (label: string, run: () => void, data?: string) => (
    <button
      type="button"
      className="qn-elpanel__entry"
      data-el-menu={data ?? label}
      onClick={() => {
        run();
        onClose();
      }}
    >
      {label}
    </button>
  );
  return (
    <div ref={host} className="qn-elpanel__menu" role="menu" data-el-sets-menu>
      <div className="qn-elpanel__group">{t("el.open_set")}</div>
      {closed.length === 0 && <div className="qn-elpanel__dim">{t("el.all_open")}</div>}
      {closed.map((s) => entry(`${s.name} · ${s.items.length}`, () => onOpen(s.id), `open:${s.id}`))}
      {entry(t("el.new_set"), onNew, "new")}
      {active && entry(t("el.rename_set", { v0: active.name }), onRename, "rename")}
      {active && entry(t("el.delete_set", { v0: active.name }), onDelete, "delete")}
    </div>
  );
}

export function ElementsPanel({ sets, active, doc, projectId, report, onPatch, onDoc, onStep, onInsert, drop }: ElementsPanelProps) {
  const [renaming, setRenaming] = useState<string | null>(null);
  const [asking, setAsking] = useState<string | null>(null);
  const [menu, setMenu] = useState(false);
  const [over, setOver] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  if (!doc || projectId === null) return <div className="qn-elpanel__note">{t("el.no_project")}</div>;
  const ro = !onPatch || !onDoc;
  const open = sets.map((id) => setById(doc, id)).filter((s): s is ElementSet => !!s);
  const activeId = activeSetOf({ sets: open.map((s) => s.id), active });
  const shown = open.find((s) => s.id === activeId);
  const change = (next: KestrixDocument, patch?: { sets?: string[]; active?: string | null }) => {
    if (onStep) return next !== doc || patch ? onStep(next, patch) : undefined;
    if (next !== doc) onDoc?.(next);
    if (patch) onPatch?.(patch);
  };
  const write = (next: KestrixDocument) => change(next);
  const opened = (id: string) => ({ sets: [...open.map((s) => s.id), id], active: id });
  const openSet = (id: string) => onPatch?.(opened(id));
  const newSet = () => {
    const made = setCreate(doc, projectId, "");
    change(made.data, opened(made.id));
  };
  const closed = (id: string) => {
    const rest = open.map((s) => s.id).filter((x) => x !== id);
    return { sets: rest, active: id === activeId ? (rest[0] ?? null) : activeId };
  };
  const closeTab = (id: string) => onPatch?.(closed(id));
  const deleteSet = (id: string) => {
    setAsking(null);
    change(setDelete(doc, id), closed(id));
  };
  const takes = (e: DragEvent) => !ro && !!drop && drop.accepts([...e.dataTransfer.types]);
  const onDragOver = (e: DragEvent) => {
    if (!takes(e)) return;
    // The board under the card would place the pictures as items instead.
    e.preventDefault();
    e.stopPropagation();
    e.dataTransfer.dropEffect = "copy";
    setOver(true);
  };
  const onDrop = (e: DragEvent) => {
    setOver(false);
    if (!takes(e)) return;
    e.preventDefault();
    e.stopPropagation();
    take(e.dataTransfer);
  };
  const settle = (taking: Promise<string>) => {
    setNote(null);
    taking.then(setNote, (err: unknown) => setNote(err instanceof Error ? err.message : String(err)));
  };
  const take = (data: DataTransfer) => settle(drop!.take(data));
  // A paste while the panel holds the focus goes into the set, not onto the board.
  // The web view hands a copied picture to no paste event, so one that carries
  // neither files nor text is read from the system clipboard instead.
  const onPaste = (e: ClipboardEvent) => {
    if (ro || !drop || e.target instanceof HTMLInputElement) return;
    const types = [...e.clipboardData.types];
    const own = drop.accepts(types);
    const clipboard = drop.clipboard;
    if (!own && (!clipboard || types.includes("text/plain"))) return;
    e.preventDefault();
    e.stopPropagation();
    if (own) take(e.clipboardData);
    else settle(clipboard!());
  };
  return (
    <div className={`qn-elpanel${over ? " is-over" : ""}`} onPointerDown={(e) => e.stopPropagation()} onDragOver={onDragOver} onDragLeave={() => setOver(false)} onDrop={onDrop} onPaste={onPaste} tabIndex={-1} data-el-panel>
      <div className="qn-elpanel__tabs">
        {open.map((s) =>
          renaming === s.id && !ro ? (
            <SetName
              key={s.id}
              set={s}
              doc={doc}
              projectId={projectId}
              onDone={(name) => {
                setRenaming(null);
                if (name !== null) write(setRename(doc, s.id, name));
              }}
            />
          ) : (
            <span key={s.id} className={`qn-elpanel__tab${s.id === activeId ? " is-on" : ""}`} data-el-tab={s.id}>
              <button type="button" title={t("el.tab_tip", { v0: s.name, v1: s.items.length })} onClick={() => onPatch?.({ active: s.id })} onDoubleClick={() => !ro && setRenaming(s.id)}>
                {s.name} <span className="qn-elpanel__dim">{s.items.length}</span>
              </button>
              {!ro && (
                <button type="button" className="qn-elpanel__x" title={t("el.tab_close")} onClick={() => closeTab(s.id)}>
                  ✕
                </button>
              )}
            </span>
          ),
        )}
        {!ro && (
          <>
            <button type="button" className="qn-elpanel__add" title={t("el.new_set")} data-el-new onClick={newSet}>
              ＋
            </button>
            <span className="qn-elpanel__more">
              <button type="button" title={t("el.sets_menu")} data-el-more onClick={() => setMenu(!menu)}>
                ▾
              </button>
              {menu && (
                <SetsMenu
                  open={open.map((s) => s.id)}
                  all={setsOfProject(doc, projectId)}
                  active={shown}
                  onOpen={openSet}
                  onNew={newSet}
                  onRename={() => shown && setRenaming(shown.id)}
                  onDelete={() => {
                    if (!shown) return;
                    if (shown.items.length > 0) setAsking(shown.id);
                    else deleteSet(shown.id);
                  }}
                  onClose={() => setMenu(false)}
                />
              )}
            </span>
          </>
        )}
      </div>
      {asking && asking === shown?.id && (
        <div className="qn-elpanel__note" data-el-ask>
          {t("el.delete_set_q", { v0: shown.name, v1: shown.items.length })}{" "}
          <button type="button" data-el-ask-yes onClick={() => deleteSet(asking)}>
            {t("el.delete_yes")}
          </button>{" "}
          <button type="button" data-el-ask-no onClick={() => setAsking(null)}>
            {t("el.delete_no")}
          </button>
        </div>
      )}
      {shown ? (
        shown.items.length > 0 ? (
          <div className="qn-elpanel__tiles">
            {shown.items.map((item) => (
              <Tile
                key={item.id}
                item={item}
                taken={shown.items.filter((i) => i.id !== item.id).map((i) => i.name)}
                onRename={ro ? undefined : (name) => write(itemRename(doc, shown.id, item.id, name))}
                onRemove={ro ? undefined : () => write(itemRemove(doc, shown.id, item.id))}
                onInsert={onInsert}
              />
            ))}
          </div>
        ) : (
          <div className="qn-elpanel__note">{t("el.empty_set")}</div>
        )
      ) : (
        <div className="qn-elpanel__note">{t("el.no_sets")}</div>
      )}
      {note && (
        <div className="qn-elpanel__note" data-el-drop-note>
          {note}
        </div>
      )}
      <div className="qn-elpanel__report">
        {report.map((line) => (
          <div key={line} data-el-report>
            {line}
          </div>
        ))}
      </div>
    </div>
  );
}
