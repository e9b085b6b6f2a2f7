// The AI edit panel of a picture or of a selection rendered as one: a
// description, reference pictures from the board, the shape, size and
// quality the edit is sent with, and its price. The canvas renders the
// picture, runs the request and places the result.
import { useEffect, useRef, useState, type DragEvent } from "react";
import { useKeyPresence } from "../../core/accountKey";
import { t } from "../../core/texts";
import { NoKeyPrompt } from "../../core/widgets/NoKeyPrompt";
import { fmtQnt } from "../paidMoney";
import { QUALITIES } from "./catalogue";
import type { EditParams } from "./pictureEdit";
import { promptMemo } from "./pictureEdit";
import { graphNodePrice } from "./nodeModels";
import { RefNameEditor } from "./RefNameEditor";
import { TagField } from "./TagField";
import { Whip } from "./Whip";
import type { TagContext } from "./tags";
import "./tags.css";

export const NEURO_SECTION = "neuro";
const ROW_DRAG = "application/x-qn-neuro-ref";
/** The cloud provider the edit is priced and sent by. */
const EDIT_PROVIDER = "cloud-gpt-image";

export interface NeuroRef {
  id: string;
  itemId: string;
  name: string;
  src: string | null;
  gone: boolean;
  over: boolean;
}

export interface NeuroRefs {
  list: readonly NeuroRef[];
  max: number;
  canAdd: boolean;
  going: number;
  goneCount: number;
  tagRefs: TagContext["refs"];
  onMove: (from: number, to: number) => void;
  onShow: (itemId: string) => void;
  onRename: (id: string, name: string) => void;
  onRemove: (id: string) => void;
  /** Adds a picture of the board; the whip is offered only with it. */
  onAdd?: ((itemId: string) => void) | undefined;
  /** The item under a window point; the board's item marks by default. */
  pick?: ((x: number, y: number) => string | null) | undefined;
  /** The picture the whip is over, to light it; null when none. */
  onHover?: ((itemId: string | null) => void) | undefined;
}

export interface NeuroPanelProps {
  params: EditParams;
  /** Set for a selection rendered as a frame. */
  box?: { w: number; h: number } | null | undefined;
  busy: boolean;
  /** The typical seconds of an edit, for the progress line. */
  typical?: number | null | undefined;
  error?: string | null | undefined;
  onRun: (prompt: string, quality: string | null) => void;
  onDismiss?: (() => void) | undefined;
  qualities: readonly string[];
  quality: string | null;
  onQuality: (q: string) => void;
  memoPrompt: string;
  /** Only the area under a fill mask is edited. */
  fill?: boolean | undefined;
  /** Why the mask-only edit cannot run. */
  fillWhy?: string | null | undefined;
  itemId: string;
  onStop?: (() => void) | undefined;
  refs?: NeuroRefs | undefined;
  /** Each change focuses the prompt. */
  focusReq?: number | undefined;
}

function RefList({ refs }: { refs: NeuroRefs }) {
  const names = refs.list.map((r) => r.name);
  const onDrop = (to: number) => (e: DragEvent) => {
    const from = Number(e.dataTransfer.getData(ROW_DRAG));
    if (!e.dataTransfer.types.includes(ROW_DRAG) || !Number.isInteger(from) || from === to) return;
    e.preventDefault();
    refs.onMove(from, to);
  };
  return (
    <div className="qn-neuro__refs" data-neuro-refs>
      <div className="qn-neuro__title">
        {t("gen.neuro.refs")}
        {refs.list.length > 0 && ` · ${refs.list.length}/${refs.max}`}
        {refs.onAdd && <Whip canAdd={refs.canAdd} max={refs.max} pick={refs.pick} onAdd={refs.onAdd} onHover={refs.onHover} />}
      </div>
      {refs.list.length === 0 && <div className="qn-neuro__dim">{t("gen.neuro.refs_empty")}</div>}
      {refs.list.map((r, i) => (
        <div
          key={r.id}
          className={`qn-neuro__ref${r.gone || r.over ? " is-off" : ""}`}
          data-neuro-ref={r.id}
          draggable
          onDragStart={(e) => e.dataTransfer.setData(ROW_DRAG, String(i))}
          onDragOver={(e) => e.dataTransfer.types.includes(ROW_DRAG) && e.preventDefault()}
          onDrop={onDrop(i)}
        >
          <button type="button" className="qn-neuro__thumb" title={r.gone ? t("gen.neuro.ref_gone") : t("gen.neuro.ref_show")} onClick={() => refs.onShow(r.itemId)}>
            {r.src && !r.gone ? <img src={r.src} alt="" draggable={false} /> : null}
          </button>
          <RefNameEditor
            n={i + 2}
            name={r.name}
            taken={names.filter((_, j) => j !== i)}
            required
            title={t("gen.neuro.ref_name_tip", { v0: `@${r.name}` })}
            onRename={(name) => refs.onRename(r.id, name)}
          />
          {r.gone && <span className="qn-neuro__dim">{t("gen.neuro.ref_gone")}</span>}
          {!r.gone && r.over && <span className="qn-neuro__dim">{t("gen.neuro.ref_over", { v0: refs.max })}</span>}
          <button type="button" className="qn-neuro__x" title={t("gen.neuro.ref_remove")} onClick={() => refs.onRemove(r.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}

/** The price of the edit in tokens, asked again when its parameters change. */
function usePrice(params: EditParams, quality: string | null, references: number): number | null {
  const [price, setPrice] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    const opts = { variant: params.variant, shape: params.shape, size: params.size, ...(quality ? { quality } : {}) };
    graphNodePrice({ provider: EDIT_PROVIDER, opts }, references).then(
      (p) => live && setPrice(p),
      () => live && setPrice(null),
    );
    return () => {
      live = false;
    };
  }, [params.variant, params.shape, params.size, quality, references]);
  return price;
}

export function NeuroPanel(props: NeuroPanelProps) {
  const { params, box, busy, error, onRun, qualities, quality, onQuality, memoPrompt, fill, fillWhy, itemId, onStop, refs, focusReq } = props;
  const [prompt, setPrompt] = useState(memoPrompt);
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (focusReq) host.current?.querySelector("textarea")?.focus();
  }, [focusReq]);
  const price = usePrice(params, quality, 1 + (refs?.going ?? 0));
  const gone = (refs?.goneCount ?? 0) > 0;
  const blocked = fill ? (fillWhy ?? null) : null;
  // The picture is made by the cloud service, which needs the account key.
  const noKey = useKeyPresence() === "absent";
  const canSend = prompt.trim() !== "" && !busy && !blocked && !gone && !noKey;
  const remember = (text: string) => {
    setPrompt(text);
    promptMemo.set(itemId, text);
  };
  const send = () => {
    if (canSend) onRun(prompt.trim(), quality);
  };
  const selection = !!box;
  const paramTip = [
    fill ? t("gen.neuro.params_fill_tip") : t("gen.neuro.params_tip"),
    ...(qualities.length > 1
      ? qualities.map((id) => {
          const q = QUALITIES.find((x) => x.id === id);
          return `${id === quality ? "● " : "○ "}${q?.label ?? id}${q?.hint ? ` — ${q.hint}` : ""}`;
        })
      : []),
  ].join("\n");
  const resultNote = fill ? t("gen.neuro.result_fill") : selection ? t("gen.neuro.result_selection") : t("gen.neuro.result_picture");
  const sendTip = [busy ? t("gen.neuro.send_busy") : t("gen.neuro.send_tip"), resultNote, ...(price !== null ? [t("gen.neuro.charge", { v0: fmtQnt(price) }), t("gen.neuro.charge_why")] : [])].join("\n");
  return (
    <div ref={host} className="qn-neuro" data-neuro-panel={itemId}>
      {fill && (
        <span className="qn-neuro__chip" title={`${t("gen.neuro.fill_chip_tip")}. ${t("gen.neuro.fill_chip_more")}`} data-neuro-fill>
          {t("gen.neuro.fill_chip")}
        </span>
      )}
      {refs && <RefList refs={refs} />}
      <div
        onKeyDownCapture={(e) => {
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            e.stopPropagation();
            send();
          }
        }}
      >
        <TagField
          id={`neuro:${itemId}`}
          value={prompt}
          rows={3}
          placeholder={selection ? t("gen.neuro.ph_selection") : t("gen.neuro.ph_picture")}
          title={selection ? t("gen.neuro.tip_selection") : t("gen.neuro.tip_picture")}
          context={{ style: "phrase", refs: refs?.tagRefs ?? [], label: "GPT Image" }}
          onCommit={remember}
          onChange={remember}
        />
      </div>
      {gone && <div className="qn-neuro__why" data-neuro-why>{t("gen.neuro.ref_deleted")}</div>}
      {blocked && <div className="qn-neuro__why" data-neuro-why>{blocked}</div>}
      <div className="qn-neuro__params" title={paramTip} data-neuro-params>
        {params.label}
      </div>
      {qualities.length > 1 && (
        <select value={quality ?? ""} onChange={(e) => onQuality(e.target.value)} data-neuro-quality>
          {qualities.map((id) => (
            <option key={id} value={id}>
              {QUALITIES.find((x) => x.id === id)?.label ?? id}
            </option>
          ))}
        </select>
      )}
      {busy ? (
        <div className="qn-neuro__busy" data-neuro-busy>
          {props.typical ? t("gen.neuro.running_typical", { v0: Math.round(props.typical) }) : t("gen.neuro.running")}
          {onStop && (
            <button type="button" title={t("gen.neuro.stop_tip")} onClick={onStop} data-neuro-stop>
              {t("gen.neuro.stop")}
            </button>
          )}
        </div>
      ) : null}
      {noKey && !busy && <NoKeyPrompt place="ai" text={t("nokey.ai")} />}
      <button type="button" className="qn-neuro__send" disabled={!canSend} title={sendTip} onClick={send} data-neuro-send>
        {busy ? t("gen.neuro.sending") : price !== null ? `${t("gen.neuro.send")} · ${fmtQnt(price)}` : t("gen.neuro.send")}
      </button>
      {error && (
        <div className="qn-neuro__error" data-neuro-error>
          {error}
        </div>
      )}
    </div>
  );
}
