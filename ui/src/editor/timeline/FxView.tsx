// Composition mode: the head (current time, find field, composition
// switches), one row per layer with its columns, layer bars that move and
// trim, and below an unfolded row its property rows with the key widget and
// the key lane; in graph mode the value graph under the rows.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { compositionView, getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import type { TlMenuEntry } from "./menu";
import { translate, useLanguage } from "../../core/texts";
import { CurrentTime } from "../comps/CurrentTime";
import { compTc } from "../../montage/timecode";
import { setSelection, setTime, type EditorPage } from "../editorPages";
import { blendModes } from "../../montage/effects";
import { clipEnd, clipLength, effectiveLength, patchClip, ungroupLayers, type LayerGroup, type MontageProject, type WorkingTimeline } from "../../montage";
import { positionRows, propertyList } from "../props";
import { COMPOSITE_PARAMS, graphColour } from "../../montage/params/params";
import { rowParts } from "../../montage/params/expr/rows";
import { setParent } from "../../montage/params/links/parenting";
import { matteTypes, matteUsersOf } from "../../montage/effects/mattes";
import { pickTargetOf } from "../props/ui/PickWhip";
import { GraphEditor } from "../props/graph/GraphEditor";
import { useFxCommands } from "../commands/useFxCommands";
import { layerOrder } from "./layerOrder";
import { KeyDialogHost, type KeyDialogKind } from "../commands/KeyDialogHost";
import { selectionTargets } from "../props/keys/commands";
import { parseKeyId, type GraphHost, type GraphRow } from "../props/graph/host";
import { KeyLane } from "../props/graph/KeyLane";
import { RowKeyWidget } from "../props/keys/RowKeyWidget";
import { runOp, toggleKeyRows } from "./actions";
import type { TimelineClip } from "../../montage/clip";
import { AE_COLS_MAX, AE_COLS_MIN, AE_NAME_W, aeColsWidth, aeNameWidth, grabPart, ROW_MARGIN, rowVisible, RULER_H, TOOLBAR_H, WHEEL_ZOOM_STEP, type AeColumnSet, type SlideLay } from "./geometry";
import { Slide } from "./slide";
import { moveStep, snapMove, snapTrim, trimStep } from "./gestures";
import { labelColour } from "./labels";
import { clipMenu, layerMarkMenu } from "./menus";
import { dragNestedMark, dragOwnMark, nestedMarks } from "./layerMarks";
import { LayerMarkFlags } from "./LayerMarkFlags";
import { EFFECT_TYPE, handleDrop } from "./drops";
import { KeyMenuAt, type KeyMenuTarget } from "./KeyMenuAt";
import { PRESET_DRAG_TYPE } from "../props/presets";
import { clipClick, layerRange } from "./selection";
import { timeAtX, xOfTime, type TimelineView } from "./view";
import { usePlayingTime } from "../viewer/viewerState";
import { useStackScroll, useWheel } from "./stackScroll";
import { idSet } from "../../montage/idSet";

/** What a layer bar takes when dropped on: an animation preset or an effect. */
const BAR_DROPS = [PRESET_DRAG_TYPE, EFFECT_TYPE];

const tx = (key: string, v0?: unknown) => translate(`editor.tl.${key}`, v0 === undefined ? {} : { v0 });
const ROW_H = 24;
const PROP_H = 20;
const HEAD_H = 30;
/** The bars keep at least this much beside the columns. */
const BARS_MIN = 160;
const GRAPH_H = 200;
/**
 * The bars' layer holds the rows from a multiple of this above the view down
 * twice as far; the bars are placed from that top, so a step across the rows
 * draws only the bars that come into view, and all of them again only when
 * the view passes to the next multiple.
 */
const BARS_PAGE = 4096;
const GRAPH_H_MIN = 120;

type AeCols = AeColumnSet;

/** The column set of the layer rows and the name column's width, as the user preferences keep them. */
export function aeColumns(): AeCols {
  const r = (getUiPrefs().editAeCols ?? {}) as Partial<AeCols> & { w?: Record<string, number> };
  return { pane: r.pane === "switches" || r.pane === "modes" ? r.pane : "both", inn: r.inn === true, out: r.out === true, dur: r.dur === true, str: r.str === true, name: aeNameWidth(r.w?.name) };
}

const storedCols = () => (getUiPrefs().editAeCols ?? {}) as { w?: Record<string, number> };
const setAeColumns = (patch: Partial<Omit<AeCols, "name">>) => patchUiPrefs({ editAeCols: { ...storedCols(), ...patch } });
const setAeColumnWidth = (col: string, w: number) => patchUiPrefs({ editAeCols: { ...storedCols(), w: { ...storedCols().w, [col]: w } } });

function columnMenu(): TlMenuEntry[] {
  const cols = aeColumns();
  const set = setAeColumns;
  return [
    ...(["both", "switches", "modes"] as const).map((pane) => ({ label: tx(`fx.pane_${pane}`), checked: cols.pane === pane, run: () => set({ pane }) })),
    "-" as const,
    ...(["inn", "out", "dur", "str"] as const).map((k) => ({ label: tx(`fx.col_${k}`), checked: cols[k], attr: `col:${k}`, run: () => set({ [k]: !cols[k] }) })),
  ];
}

const kindSign = (c: TimelineClip, tl: WorkingTimeline): string => {
  if (c.adjust) return "◐";
  if (c.gen) return c.gen.type === "text" ? "T" : "◆";
  const src = tl.sources.find((s) => s.id === c.sourceId);
  if (src?.kind === "comp") return "▣";
  return src && !src.hasVideo ? "♪" : "▶";
};

/** The property rows of a layer: composite parameters as one row (position apart only with `sepXY`). */
export function propertyRows(clip: TimelineClip, kind: "video" | "audio"): { id: string; label: string }[] {
  const out: { id: string; label: string }[] = [];
  const seen = new Set<string>();
  for (const p of propertyList(clip, kind)) {
    const comp = Object.entries(COMPOSITE_PARAMS).find(([id, c]) => c.parts.includes(p.id) && !(id === "xy" && positionRows(clip).length > 1));
    const id = comp ? comp[0] : p.id;
    if (seen.has(id)) continue;
    seen.add(id);
    out.push({ id, label: comp ? translate(comp[1].labelKey) : p.label });
  }
  return out;
}

interface Row {
  clip: TimelineClip;
  top: number;
  open: boolean;
  props: { id: string; label: string }[];
}

interface GroupRow {
  group: LayerGroup;
  members: TimelineClip[];
  top: number;
}

function layoutRows(layers: TimelineClip[], open: ReadonlySet<string>, tl: WorkingTimeline): { rows: Row[]; groups: GroupRow[]; height: number } {
  let top = 0;
  const rows: Row[] = [];
  const groups: GroupRow[] = [];
  const seen = new Set<string>();
  for (const clip of layers) {
    const group = clip.groupId ? tl.groups?.find((g) => g.id === clip.groupId) : undefined;
    if (group && !seen.has(group.id)) {
      seen.add(group.id);
      groups.push({ group, members: layers.filter((c) => c.groupId === group.id), top });
      top += ROW_H;
    }
    if (group && group.open === false) continue;
    const isOpen = open.has(clip.id);
    const audio = tl.tracks.find((t) => t.id === clip.trackId)?.kind === "audio";
    const props = isOpen ? propertyRows(clip, audio ? "audio" : "video") : [];
    rows.push({ clip, top, open: isOpen, props });
    top += ROW_H + props.length * PROP_H;
  }
  return { rows, groups, height: top };
}

/** The rows to draw, by index: those in the drawn band, found by halving (the rows run down in order), and every unfolded one. */
function shownRows(rows: readonly Row[], scrollY: number, height: number): number[] {
  const lo = scrollY - ROW_MARGIN;
  const hi = scrollY + height + ROW_MARGIN;
  const bottom = (r: Row) => r.top + ROW_H + r.props.length * PROP_H;
  let a = 0;
  let b = rows.length;
  while (a < b) {
    const m = (a + b) >> 1;
    if (bottom(rows[m]!) >= lo) b = m;
    else a = m + 1;
  }
  const out: number[] = [];
  for (let i = 0; i < a; i++) if (rows[i]!.open) out.push(i);
  for (let i = a; i < rows.length && rows[i]!.top <= hi; i++) out.push(i);
  for (let i = out.length ? out[out.length - 1]! + 1 : a; i < rows.length; i++) if (rows[i]!.open) out.push(i);
  return out;
}

function GroupHead({ v, g }: { v: TimelineView; g: GroupRow }) {
  const { page } = v;
  const [naming, setNaming] = useState<string | null>(null);
  const folded = g.group.open === false;
  const patchGroup = (p: Partial<LayerGroup>) =>
    runOp(page, (x) => ({ tl: { ...x, groups: (x.groups ?? []).map((y) => (y.id === g.group.id ? ({ ...y, ...p } as LayerGroup) : y)) } }));
  const ids = g.members.map((c) => c.id);
  return (
    <div className="qn-fx__cols qn-fx__group" data-group-row={g.group.id} style={{ top: g.top, height: ROW_H }}>
      <button type="button" className="qn-fx__fold" title={tx(folded ? "fx.group_unfold" : "fx.group_fold")} onClick={() => patchGroup(folded ? ({ open: undefined } as unknown as Partial<LayerGroup>) : { open: false })}>
        {folded ? "▸" : "▾"}
      </button>
      <span className="qn-fx__kind">▤</span>
      {naming !== null ? (
        <input
          className="qn-fx__rename"
          autoFocus
          value={naming}
          onChange={(e) => setNaming(e.target.value)}
          onBlur={() => setNaming(null)}
          onKeyDown={(e) => {
            if (e.key === "Enter") (naming.trim() && patchGroup({ name: naming.trim() }), setNaming(null));
            if (e.key === "Escape") setNaming(null);
          }}
        />
      ) : (
        <span className="qn-fx__name" title={tx("fx.group_tip")} onClick={() => setSelection(page, [g.group.id])} onDoubleClick={() => setNaming(g.group.name)}>
          {g.group.name}
        </span>
      )}
      <span className="qn-fx__tc">{g.members.length}</span>
      <button type="button" className="qn-fx__whip" title={tx("fx.group_remove")} onClick={() => runOp(page, (x) => ungroupLayers(x, ids, page.time))}>
        ×
      </button>
    </div>
  );
}

/** The parent list: only the chosen entry until it is opened, so thousands of layers cost one option a row. */
function ParentList({ v, clip, order, disabled }: { v: TimelineView; clip: TimelineClip; order: readonly string[]; disabled: boolean }) {
  const { page, tl } = v;
  const [open, setOpen] = useState(false);
  const label = (id: string) => `${order.indexOf(id) + 1}. ${tl.clips.find((x) => x.id === id)?.name ?? ""}`;
  const ids = open ? order.filter((id) => id !== clip.id) : clip.parentId ? [clip.parentId] : [];
  return (
    <select
      className="qn-fx__parent"
      data-parent={clip.id}
      disabled={disabled}
      value={clip.parentId ?? ""}
      onPointerDown={() => setOpen(true)}
      onFocus={() => setOpen(true)}
      onChange={(e) => runOp(page, (x) => ({ tl: { ...x, clips: setParent(x, [clip.id], e.target.value || undefined).clips as TimelineClip[] } }))}
    >
      <option value="">{tx("fx.parent_none")}</option>
      {ids.map((id) => (
        <option key={id} value={id}>
          {label(id)}
        </option>
      ))}
    </select>
  );
}

/** An at-sign dragged onto another layer row: that layer is taken. */
function Whip({ title, disabled, onPick }: { title: string; disabled: boolean; onPick(clipId: string): void }) {
  return (
    <button
      type="button"
      className="qn-fx__whip"
      title={title}
      disabled={disabled}
      onPointerDown={(e) => {
        e.preventDefault();
        const up = (ev: PointerEvent) => {
          window.removeEventListener("pointerup", up);
          const target = pickTargetOf(document.elementFromPoint(ev.clientX, ev.clientY));
          if (target?.kind === "layer") onPick(target.clipId);
        };
        window.addEventListener("pointerup", up);
      }}
    >
      @
    </button>
  );
}

interface LayerColsProps {
  v: TimelineView;
  row: Row;
  n: number;
  order: string[];
  selected: boolean;
  nameW: number;
  onNameGrip(e: ReactPointerEvent): void;
}

type AvField = "hidden" | "muted" | "solo" | "locked";

/** A layer switch pressed and dragged across the same switch of other rows: all take the first one's new state. */
let switchDrag: { page: EditorPage; field: AvField; value: boolean; ids: string[]; base: WorkingTimeline } | null = null;

const switchedTimeline = (d: NonNullable<typeof switchDrag>): WorkingTimeline => d.ids.reduce((acc, id) => patchClip(acc, id, { [d.field]: d.value }).tl, d.base);

function startSwitchDrag(page: EditorPage, clip: TimelineClip, field: AvField): void {
  const d = { page, field, value: !clip[field], ids: [clip.id], base: page.session.timeline() };
  switchDrag = d;
  page.session.commit(switchedTimeline(d), { live: true });
  const up = () => {
    window.removeEventListener("pointerup", up);
    if (switchDrag === d) switchDrag = null;
    d.page.session.commit(switchedTimeline(d));
  };
  window.addEventListener("pointerup", up);
}

function extendSwitchDrag(clipId: string, field: AvField): void {
  const d = switchDrag;
  if (!d || d.field !== field || d.ids.includes(clipId)) return;
  d.ids.push(clipId);
  d.page.session.commit(switchedTimeline(d), { live: true });
}

// Rows keep their look while the view scrolls: they are redrawn only when what they show changes.
const sameCols = (a: LayerColsProps, b: LayerColsProps) =>
  a.row.clip === b.row.clip &&
  a.row.top === b.row.top &&
  a.row.open === b.row.open &&
  a.row.props.length === b.row.props.length &&
  a.n === b.n &&
  a.selected === b.selected &&
  a.nameW === b.nameW &&
  a.order.length === b.order.length &&
  a.v.tl.clips === b.v.tl.clips &&
  a.v.tl.fblendOff === b.v.tl.fblendOff &&
  a.v.openMenu === b.v.openMenu;

const LayerCols = memo(LayerColsView, sameCols);

function LayerColsView({ v, row, n, order, selected: sel, nameW, onNameGrip }: LayerColsProps) {
  const { page, tl } = v;
  const c = row.clip;
  const [naming, setNaming] = useState<string | null>(null);
  const patch = (p: Partial<TimelineClip>) => runOp(page, (x) => patchClip(x, c.id, p));
  const sw = (on: boolean, attr: string, label: string, p: Partial<TimelineClip>) => (
    <button type="button" className={`qn-fx__sw${on ? " qn-fx__sw--on" : ""}`} data-sw={attr} aria-pressed={on} onClick={() => patch(p)}>
      {label}
    </button>
  );
  const av = (on: boolean, field: AvField, label: string) => (
    <button
      type="button"
      className={`qn-fx__sw${on ? " qn-fx__sw--on" : ""}`}
      data-sw={field}
      aria-pressed={on}
      onPointerDown={(e) => e.button === 0 && startSwitchDrag(page, c, field)}
      onPointerEnter={() => extendSwitchDrag(c.id, field)}
      // The keyboard's press: a pointer press has already switched it.
      onClick={(e) => e.detail === 0 && patch({ [field]: !c[field] })}
    >
      {label}
    </button>
  );
  const toggleOpen = () => toggleKeyRows(page, [c.id]);
  const audio = tl.tracks.find((t) => t.id === c.trackId)?.kind === "audio";
  const users = matteUsersOf(tl, c);
  const fxOn = (c.effects?.length ?? 0) > 0 && !c.fxOff;
  const cols = aeColumns();
  return (
    <div
      className={`qn-fx__cols${sel ? " qn-fx__cols--on" : ""}`}
      data-layer-row={c.id}
      data-qn-layer={c.id}
      style={{ top: row.top, height: ROW_H }}
      onPointerDown={(e) => {
        if ((e.target as HTMLElement).closest("button, select, input")) return;
        setSelection(page, clipClick(page.selection, c.id, { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey }, (a, b) => layerRange(order, a, b)));
      }}
      onContextMenu={(e) => (e.preventDefault(), v.openMenu(e.clientX, e.clientY, "clip", clipMenu(page, c.id, "fx")))}
    >
      <span className="qn-fx__av" title={tx("fx.av")}>
        {av(!c.hidden, "hidden", "◉")}
        {av(!c.muted, "muted", "♪")}
        {av(!!c.solo, "solo", "S")}
        {av(!!c.locked, "locked", "🔒")}
      </span>
      <span className="qn-fx__label" style={{ background: labelColour(c.color) ?? "transparent" }} />
      <button type="button" className="qn-fx__fold" data-fold={c.id} aria-expanded={row.open} title={tx("fx.unfold")} onClick={toggleOpen}>
        {row.open ? "▾" : "▸"} {n}
      </button>
      <span className="qn-fx__kind" title={tx("fx.kind")}>
        {kindSign(c, tl)}
      </span>
      {naming !== null ? (
        <input
          className="qn-fx__rename"
          autoFocus
          value={naming}
          onChange={(e) => setNaming(e.target.value)}
          onBlur={() => setNaming(null)}
          onKeyDown={(e) => {
            if (e.key === "Enter") (patch({ name: naming.trim() || null }), setNaming(null));
            if (e.key === "Escape") setNaming(null);
          }}
        />
      ) : (
        <span className="qn-fx__name" style={{ width: nameW }} onDoubleClick={() => setNaming(c.name ?? "")}>
          {c.name || tl.sources.find((s) => s.id === c.sourceId)?.name || (c.gen ? translate(`gen.${String(c.gen.type)}`) : "")}
        </span>
      )}
      <span className="qn-fx__namegrip" data-name-grip onPointerDown={onNameGrip} />
      {users.length > 0 && (
        <span className="qn-fx__matte" title={tx("fx.matte_tip", users.map((u) => u.name || String(order.indexOf(u.id) + 1)).join(", "))}>
          {tx("fx.matte_tag")}
        </span>
      )}
      {cols.pane !== "modes" && (
      <span className="qn-fx__sws" title={tx("fx.switches")}>
        {sw(!!c.shy, "shy", "☺", { shy: !c.shy })}
        {(c.gen?.type === "text" || c.gen?.type === "shape") && sw(!!c.crisp, "crisp", "✱", (c.crisp ? { crisp: undefined } : { crisp: true }) as Partial<TimelineClip>)}
        {!audio && sw(c.quality !== "draft", "quality", "Q", (c.quality === "draft" ? { quality: undefined } : { quality: "draft" }) as Partial<TimelineClip>)}
        {sw(fxOn, "fx", "fx", { fxOff: fxOn })}
        {!audio && !!c.sourceId && sw(!!c.fblend && !tl.fblendOff, "fblend", "FB", { fblend: !c.fblend })}
        {sw(!!c.mblur, "mblur", "MB", { mblur: !c.mblur })}
      </span>
      )}
      {cols.pane !== "switches" && (
        <>
      <select className="qn-fx__mode" value={c.blend ?? "normal"} onChange={(e) => patch({ blend: e.target.value === "normal" ? null : e.target.value })}>
        {blendModes().map(([id, label]) => (
          <option key={id} value={id}>
            {label}
          </option>
        ))}
      </select>
      <Whip title={tx(audio ? "fx.matte_sound" : "fx.matte_whip")} disabled={audio} onPick={(id) => id !== c.id && patch({ trkMat: { from: "clip", type: c.trkMat?.type ?? "alpha", srcId: id } })} />
      <select
        className="qn-fx__matte-type"
        disabled={audio}
        value={c.trkMat?.type ?? ""}
        onChange={(e) => patch({ trkMat: e.target.value ? { from: c.trkMat?.from ?? "above", type: e.target.value, ...(c.trkMat?.srcId ? { srcId: c.trkMat.srcId } : {}) } : null })}
      >
        <option value="">{tx("fx.matte_none")}</option>
        {matteTypes.map((m) => (
          <option key={m} value={m}>
            {m}
          </option>
        ))}
      </select>
        </>
      )}
      <Whip title={tx(audio ? "fx.parent_sound" : "fx.parent_whip")} disabled={audio} onPick={(id) => id !== c.id && runOp(page, (x) => ({ tl: { ...x, clips: setParent(x, [c.id], id).clips as TimelineClip[] } }))} />
      <ParentList v={v} clip={c} order={order} disabled={audio} />
      {cols.inn && <span className="qn-fx__tc" data-col="inn">{compTc(c.at, tl)}</span>}
      {cols.out && <span className="qn-fx__tc" data-col="out">{compTc(Math.max(c.at, clipEnd(c) - 1 / (tl.fps || 25)), tl)}</span>}
      {cols.dur && <span className="qn-fx__tc" data-col="dur">{compTc(clipLength(c), { fps: tl.fps })}</span>}
      {cols.str && <span className="qn-fx__tc qn-fx__tc--str" data-col="str">{`${(100 / ((c.speed ?? 1) * (c.reverse ? -1 : 1))).toFixed(2)}%`}</span>}
    </div>
  );
}

/** Source times of the selected keys on a row (any of a composite row's parts). */
export function rowSelectedTimes(selection: ReadonlySet<string>, clip: TimelineClip, row: string): number[] {
  const parts = rowParts(clip, row);
  const times = [...selection].map(parseKeyId).filter((k) => k && k.clipId === clip.id && parts.includes(k.param)).map((k) => k!.t);
  return [...new Set(times)].sort((a, b) => a - b);
}

function PropRows({ v, row, keySel, openKeyMenu }: { v: TimelineView; row: Row; keySel: ReadonlySet<string>; openKeyMenu(t: KeyMenuTarget): void }) {
  const { page } = v;
  const c = row.clip;
  const menuAt = (p: { id: string; label: string }, x: number, y: number) => openKeyMenu({ clipId: c.id, param: p.id, label: p.label, selected: rowSelectedTimes(keySel, c, p.id), x, y });
  return (
    <>
      {row.props.map((p, i) => (
        <div
          key={p.id}
          className="qn-fx__prop"
          data-prop-row={`${c.id}:${p.id}`}
          style={{ top: row.top + ROW_H + i * PROP_H, height: PROP_H }}
          onContextMenu={(e) => (e.preventDefault(), menuAt(p, e.clientX, e.clientY))}
        >
          <span className="qn-fx__plabel">{p.label}</span>
          <RowKeyWidget
            clip={c}
            param={p.id}
            label={p.label}
            t={page.time}
            stopwatch
            onPatch={(patch) => runOp(page, (x) => patchClip(x, c.id, patch))}
            onSeek={(t) => setTime(page, t)}
            onMenu={(anchor) => {
              const r = anchor.getBoundingClientRect();
              menuAt(p, r.left, r.bottom);
            }}
          />
        </div>
      ))}
    </>
  );
}

/** The large time code reads the played time, as the transport does; only it re-renders per frame. */
function PlayingTime({ page, tl }: { page: EditorPage; tl: WorkingTimeline }) {
  return <CurrentTime comp={tl} time={usePlayingTime(page)} onTime={(t) => setTime(page, t)} />;
}

interface BarsLive {
  barDown(e: ReactPointerEvent, c: TimelineClip): void;
  groupDown(e: ReactPointerEvent, ids: string[]): void;
  menu(e: React.MouseEvent, c: TimelineClip): void;
  drop(e: React.DragEvent, c: TimelineClip): void;
}

interface BarProps {
  r: Row;
  /** The top of the bars' layer, in row pixels. */
  top: number;
  lay: SlideLay;
  selected: boolean;
  tl: WorkingTimeline;
  project: MontageProject;
  live: { current: BarsLive };
}

// One layer's bar with its transitions' halves, placed from the layer's origin and at its row's top.
const FxBar = memo(
  function FxBar({ r, top, lay, selected, tl, project, live }: BarProps) {
    useLanguage();
    const x = (t: number) => t * lay.zoom - lay.origin;
    const c = r.clip;
    const w = Math.max(2, clipLength(c) * lay.zoom);
    return (
      <>
        <div
          className={`qn-fx__bar${selected ? " qn-fx__bar--on" : ""}`}
          data-layer-bar={c.id}
          style={{ top: r.top - top + 3, left: x(c.at), width: w, background: labelColour(c.color) ?? undefined }}
          title={`${c.name ?? ""} · ${c.locked ? tx("fx.bar_locked") : tx("fx.bar_tip")}`}
          onPointerDown={(e) => live.current.barDown(e, c)}
          onContextMenu={(e) => live.current.menu(e, c)}
          onDragOver={(e) => BAR_DROPS.some((t) => e.dataTransfer.types.includes(t)) && e.preventDefault()}
          onDrop={(e) => live.current.drop(e, c)}
        >
          <LayerMarkFlags clip={c} zoom={lay.zoom} width={w} nested={nestedMarks(project, tl, c, clipEnd(c))} />
        </div>
        {tl.transitions
          .filter((t) => t.aId === c.id || t.bId === c.id)
          .map((t) => {
            const half = effectiveLength(tl, t) / 2;
            const out = t.aId === c.id;
            const junction = out ? clipEnd(c) : c.at;
            return (
              <div
                key={t.id}
                className="qn-fx__trhalf"
                data-transition-half={`${t.id}:${out ? "out" : "in"}`}
                style={{ top: r.top - top + 3, left: x(out ? junction - half : junction), width: Math.max(2, half * lay.zoom) }}
                title={translate(`editor.tr.${t.type}`)}
              />
            );
          })}
      </>
    );
  },
  // The working timeline is read anew on each render; what a bar draws of it changes with the project.
  (a, b) => a.r === b.r && a.top === b.top && a.lay === b.lay && a.selected === b.selected && a.project === b.project && a.tl.transitions === b.tl.transitions && a.live === b.live,
);

interface BarsProps {
  rows: Row[];
  /** The rows drawn, by index, joined: the bars change only when a row comes or goes. */
  shown: string;
  /** The top of the bars' layer, in row pixels. */
  top: number;
  groups: GroupRow[];
  lay: SlideLay;
  selection: readonly string[];
  tl: WorkingTimeline;
  project: MontageProject;
  live: { current: BarsLive };
}

// The layer bars are drawn over the band and slide as one layer: a step in time draws none of them
// again, and a step across the rows only those that come into view.
const FxBars = memo(
  function FxBars({ rows, shown, top, groups, lay, selection, tl, project, live }: BarsProps) {
    const x = (t: number) => t * lay.zoom - lay.origin;
    const chosen = idSet(selection);
    return (
      <Slide height={2 * BARS_PAGE}>
        {(shown ? shown.split(",") : []).map((i) => {
          const r = rows[Number(i)]!;
          return <FxBar key={r.clip.id} r={r} top={top} lay={lay} selected={chosen.has(r.clip.id)} tl={tl} project={project} live={live} />;
        })}
        {groups.map((g) => {
          const a = Math.min(...g.members.map((c) => c.at));
          const b = Math.max(...g.members.map(clipEnd));
          return (
            <div
              key={g.group.id}
              className="qn-fx__bar qn-fx__bar--group"
              data-group-bar={g.group.id}
              style={{ top: g.top - top + 3, left: x(a), width: Math.max(2, (b - a) * lay.zoom) }}
              title={g.group.open === false ? tx("fx.group_bar_folded", g.members.length) : tx("fx.group_bar")}
              onPointerDown={(e) => live.current.groupDown(e, g.members.map((c) => c.id))}
            />
          );
        })}
      </Slide>
    );
  },
  (a, b) => a.rows === b.rows && a.shown === b.shown && a.top === b.top && a.groups === b.groups && a.lay === b.lay && a.selection === b.selection && a.project === b.project && a.tl.transitions === b.tl.transitions,
);

export function FxView({ v }: { v: TimelineView }) {
  const { page, tl } = v;
  const [find, setFind] = useState("");
  const [graph, setGraph] = useState(false);
  const [keySel, setKeySel] = useState<ReadonlySet<string>>(new Set());
  const [keyDialog, setKeyDialog] = useState<KeyDialogKind | null>(null);
  useFxCommands({ v, keySelection: keySel, setKeySelection: setKeySel, openKeyDialog: setKeyDialog, toggleGraph: () => setGraph((g) => !g), findField: () => document.querySelector<HTMLInputElement>(`[data-editor="${v.page.key}"] [data-fx-find]`), timeField: () => document.querySelector(`[data-editor="${v.page.key}"] .qn-fx__head [data-current-time]`) });
  const [keyMenu, setKeyMenu] = useState<KeyMenuTarget | null>(null);
  const openKey = ((compositionView(tl.id)?.open as string[] | undefined) ?? []).join(",");
  // Judged once per edit, not on every step of the view: a long composition has thousands of layers.
  const layers = useMemo(() => layerOrder(tl, find), [tl.clips, page.session.project(), tl.hideShy, find]);
  const order = useMemo(() => layers.map((c) => c.id), [layers]);
  const { rows, groups, height } = useMemo(() => layoutRows(layers, new Set(openKey ? openKey.split(",") : []), tl), [layers, openKey, tl.groups, tl.tracks]);
  const bars = useRef<HTMLDivElement>(null);
  const [nameDrag, setNameDrag] = useState<number | null>(null);
  const nameW = nameDrag ?? aeColumns().name;
  // The columns take what they need, up to about three fifths of the panel (more as the name column is widened);
  // short of room the name gives way first.
  const total = v.width + v.headW;
  const colsW = Math.max(AE_COLS_MIN, Math.min(AE_COLS_MAX, aeColsWidth({ ...aeColumns(), name: nameW }), 0.62 * total + nameW - AE_NAME_W, total - BARS_MIN));
  const onNameGrip = useCallback((e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const x0 = e.clientX;
    const w0 = aeColumns().name;
    let w = w0;
    const move = (ev: PointerEvent) => setNameDrag((w = aeNameWidth(w0 + ev.clientX - x0)));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      setAeColumnWidth("name", w);
      setNameDrag(null);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  }, []);
  const graphH = Math.max(GRAPH_H_MIN, Number(getUiPrefs().editGraphH) || GRAPH_H);
  // The rows show in the panel's height less the head and the graph (until the stack is measured); the timeline keeps the scroll within them.
  const { setScroll, setMaxScrollY } = v;
  const stack = useStackScroll(v.scrollY, useCallback((y: number) => setScroll(null, y), [setScroll]), v.height + TOOLBAR_H.cut + RULER_H - HEAD_H - (graph ? graphH : 0));
  const rowsShown = stack.viewH;
  useEffect(() => setMaxScrollY(Math.max(0, height - rowsShown)), [height, rowsShown, setMaxScrollY]);
  const barW = Math.max(100, v.width + v.headW - colsW - stack.gutter);
  const shown = shownRows(rows, v.scrollY, rowsShown);
  const barsTop = Math.floor(v.scrollY / BARS_PAGE) * BARS_PAGE;
  const fv = { ...v, width: barW };
  const openRows = useMemo(() => rows.filter((r) => r.props.length > 0), [rows]);
  const graphRows: GraphRow[] = useMemo(() => openRows.flatMap((r) => r.props.flatMap((p) => rowParts(r.clip, p.id).map((part) => ({ clip: r.clip, param: part, label: p.label, colour: graphColour(part) })))), [openRows]);
  const host: GraphHost = useMemo(
    () => ({
      rows: graphRows,
      kind: "value",
      pxPerSecond: v.zoom,
      startTime: v.scrollX / v.zoom,
      playhead: page.time,
      snapping: tl.snap,
      snapTargets: () => [page.time, ...tl.clips.flatMap((c) => [c.at, clipEnd(c)])],
      selection: keySel,
      setSelection: setKeySel,
      scaleMode: getUiPrefs().editKeyPivot === "space" ? "space" : "point",
      onPatch: (clipId, patch) => runOp(page, (x) => patchClip(x, clipId, patch)),
      onSeek: (t) => setTime(page, t),
      onKeyMenu: (ids, at) => {
        const first = [...ids].map(parseKeyId).find((k) => k !== undefined);
        const row = first && graphRows.find((r) => r.clip.id === first.clipId && r.param === first.param);
        if (row) setKeyMenu({ clipId: row.clip.id, param: row.param, label: row.label, selected: rowSelectedTimes(ids, row.clip, row.param), ...at });
      },
      onCurveMenu: (row, at) => setKeyMenu({ clipId: row.clip.id, param: row.param, label: row.label, selected: [], ...at }),
      onZoomTime: (factor, h) => {
        const px = xOfTime(fv, page.time);
        const anchorX = px >= 0 && px <= barW ? px : barW / 2;
        v.zoomAbout(v.zoom * factor, timeAtX(fv, anchorX), anchorX);
        patchUiPrefs({ editGraphH: h === "default" ? GRAPH_H : Math.round(h) });
      },
    }),
    [graphRows, v.zoom, v.scrollX, page.time, tl, keySel, barW],
  );

  const groupDown = (e: ReactPointerEvent, ids: string[]) => {
    if (e.button !== 0 || !ids.length) return;
    const x0 = e.clientX;
    const d = { base: tl, ids, grabId: ids[0]!, single: true, mode: "fx" as const };
    const step = (ev: PointerEvent, release: boolean) => moveStep(page, d, snapMove(d, (ev.clientX - x0) / v.zoom, v.zoom, page.time).dt, 0, null, release);
    const move = (ev: PointerEvent) => step(ev, false);
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (ev.clientX !== x0) step(ev, true);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const barDown = (e: ReactPointerEvent, c: TimelineClip) => {
    if (e.button !== 0) return;
    const target = e.target as HTMLElement;
    const mark = target.closest<HTMLElement>("[data-nested-mark], [data-mark]");
    if (mark) {
      if (c.locked || tl.tracks.find((t) => t.id === c.trackId)?.locked) return;
      const at = (ev: PointerEvent) => timeAtX(fv, ev.clientX - bars.current!.getBoundingClientRect().left);
      return mark.dataset.nestedMark ? dragNestedMark(page, c, mark.dataset.nestedMark, at) : dragOwnMark(page, c, mark.dataset.mark!, at);
    }
    setSelection(page, page.selection.includes(c.id) ? page.selection : [c.id]);
    if (c.locked || tl.tracks.find((t) => t.id === c.trackId)?.locked) return;
    const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const part = grabPart(e.clientX - rect.left, rect.width);
    const box = bars.current!.getBoundingClientRect();
    const x0 = e.clientX;
    const base = tl;
    const step = (ev: PointerEvent, release: boolean) => {
      if (part === "body") {
        const d = { base, ids: page.selection.includes(c.id) ? page.selection : [c.id], grabId: c.id, single: true, mode: "fx" as const };
        const s = snapMove(d, (ev.clientX - x0) / v.zoom, v.zoom, page.time);
        moveStep(page, d, s.dt, 0, null, release);
      } else {
        const d = { base, id: c.id, edge: part, single: true, ripple: false };
        trimStep(page, d, snapTrim(d, timeAtX(fv, ev.clientX - box.left), v.zoom, page.time).t, release);
      }
    };
    const move = (ev: PointerEvent) => step(ev, false);
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (ev.clientX !== x0) step(ev, true);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  // The stack's own wheel scroll is cancelled: the view gathers the steps of a frame and draws them at once.
  useWheel(stack.ref, (e: WheelEvent) => {
    e.preventDefault();
    v.holdFollow(1000);
    // Over the bars Ctrl, Cmd or Alt zooms about the pointer, as in cut mode.
    if ((e.ctrlKey || e.metaKey || e.altKey) && bars.current?.contains(e.target as Node))
      return v.wheelZoom(e.deltaY < 0 ? WHEEL_ZOOM_STEP : 1 / WHEEL_ZOOM_STEP, e.clientX - bars.current.getBoundingClientRect().left);
    // A touchpad sends both axes; a wheel scrolls across the layers, with Shift in time.
    if (e.deltaX) v.wheelScroll(e.deltaX, e.deltaY);
    else if (e.shiftKey) v.wheelScroll(e.deltaY, 0);
    else v.wheelScroll(0, e.deltaY);
  });
  const barsLive = useRef<BarsLive>(null!);
  barsLive.current = {
    barDown,
    groupDown,
    menu: (e, c) => {
      const markId = (e.target as HTMLElement).closest<HTMLElement>("[data-mark]")?.dataset.mark;
      e.preventDefault();
      if (markId) v.openMenu(e.clientX, e.clientY, "layer-mark", layerMarkMenu(page, c.id, markId, v.askName));
      else v.openMenu(e.clientX, e.clientY, "clip", clipMenu(page, c.id, "fx"));
    },
    drop: (e, c) => {
      const box = bars.current!.getBoundingClientRect();
      const t = timeAtX(fv, e.clientX - box.left);
      if (handleDrop(page, e.dataTransfer, { trackId: c.trackId ?? null, newTrack: null, adjustAbove: null, clipId: c.id, adjustId: null, t })) e.preventDefault();
    },
  };

  return (
    <div className="qn-fx">
      <div className="qn-fx__head" style={{ height: HEAD_H }} onContextMenu={(e) => (e.preventDefault(), v.openMenu(e.clientX, e.clientY, "columns", columnMenu()))}>
        <PlayingTime page={page} tl={tl} />
        <input
          className="qn-fx__find"
          data-fx-find
          placeholder={tx("fx.find")}
          value={find}
          onChange={(e) => setFind(e.target.value)}
          onKeyDown={(e) => e.key === "Escape" && (setFind(""), (e.target as HTMLInputElement).blur())}
        />
        <button type="button" className={`qn-fx__sw${tl.hideShy ? " qn-fx__sw--on" : ""}`} data-comp-sw="hideShy" onClick={() => runOp(page, (x) => ({ tl: { ...x, hideShy: !x.hideShy } }))}>
          shy
        </button>
        <button type="button" className={`qn-fx__sw${!tl.fblendOff ? " qn-fx__sw--on" : ""}`} data-comp-sw="fblend" onClick={() => runOp(page, (x) => ({ tl: { ...x, fblendOff: !x.fblendOff } }))}>
          FB
        </button>
        <button type="button" className={`qn-fx__sw${tl.mblur ? " qn-fx__sw--on" : ""}`} data-comp-sw="mblur" onClick={() => runOp(page, (x) => ({ tl: { ...x, mblur: !x.mblur } }))}>
          MB
        </button>
        <button type="button" className={`qn-fx__sw${graph ? " qn-fx__sw--on" : ""}`} data-comp-sw="graph" aria-pressed={graph} onClick={() => setGraph((g) => !g)}>
          {tx("fx.graph")}
        </button>
      </div>
      <div ref={stack.ref} className="qn-fx__body" data-fx-stack onScroll={stack.onScroll}>
        <div className="qn-fx__stack" style={{ height }}>
          <div className="qn-fx__left" style={{ width: colsW }}>
            <div className="qn-fx__rows">
            {shown.map((i) => {
              const r = rows[i]!;
              return (
                <div key={r.clip.id}>
                  <LayerCols v={v} row={r} n={i + 1} order={order} selected={idSet(page.selection).has(r.clip.id)} nameW={nameW} onNameGrip={onNameGrip} />
                  <PropRows v={v} row={r} keySel={keySel} openKeyMenu={setKeyMenu} />
                </div>
              );
            })}
            {groups.map((g) => (rowVisible({ top: g.top, height: ROW_H }, v.scrollY, rowsShown) ? <GroupHead key={g.group.id} v={v} g={g} /> : null))}
            </div>
          </div>
          <div ref={bars} className="qn-fx__bars">
            <div className="qn-fx__barrows" style={{ height: 2 * BARS_PAGE, transform: `translateY(${barsTop}px)` }}>
              <FxBars rows={rows} shown={shown.join(",")} top={barsTop} groups={groups} lay={v.lay} selection={page.selection} tl={tl} project={page.session.project()} live={barsLive} />
            </div>
            {openRows.map((r) =>
              r.props.map((p, i) => (
                <div key={`${r.clip.id}:${p.id}`} className="qn-fx__keylane" style={{ top: r.top + ROW_H + i * PROP_H }}>
                  <KeyLane clip={r.clip} row={p.id} width={barW} height={PROP_H} pxPerSecond={v.zoom} startTime={v.scrollX / v.zoom} selection={keySel} setSelection={setKeySel} snapping={tl.snap} snapTargets={host.snapTargets} onPatch={host.onPatch} />
                </div>
              )),
            )}
            <div className="qn-tl__playhead" style={{ left: xOfTime(fv, page.time) }} />
          </div>
        </div>
      </div>
      {graph && (
        <div className="qn-fx__graph" data-graph style={{ height: graphH, marginLeft: colsW }}>
          <GraphEditor host={host} width={barW} height={graphH} />
        </div>
      )}
      {keyMenu && <KeyMenuAt page={page} target={keyMenu} onClose={() => setKeyMenu(null)} />}
      {keyDialog && <KeyDialogHost page={page} kind={keyDialog} targets={selectionTargets(tl.clips, keySel)} onClose={() => setKeyDialog(null)} />}
    </div>
  );
}
