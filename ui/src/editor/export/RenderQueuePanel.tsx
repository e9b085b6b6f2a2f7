// The render queue panel: the project's queued compositions with their file,
// format, state and progress; "Render" renders the waiting ones in order,
// "Stop" cancels the one rendering, finished or unwanted items go away.
import { useSyncExternalStore } from "react";
import { translate, useLanguage } from "../../core/texts";
import { hotkeyLabel } from "../../frame";
import type { EditorPage } from "../editorPages";
import { usePage } from "../usePage";
import { codecDef } from "../../montage/export/codecs";
import { offeredFormats } from "./deliver";
import { editQueued, queueOf, queueRunOf, queueRunsVersion, removeFromQueue, requeue, runRenderQueue, stopRenderQueue, subscribeQueueRuns, type QueueRun } from "./queueRunner";
import type { RenderItem } from "../../montage/export/renderQueue";
import "./export.css";

const tx = (key: string, params?: Record<string, unknown>) => translate(key as never, params);
const codecLabel = (id: string) => {
  const def = codecDef(id);
  return def.labelKey ? tx(def.label) : def.label;
};

function StateCell({ item, run }: { item: RenderItem; run: QueueRun | null }) {
  if (run?.itemId === item.id) {
    const pct = Math.round(run.ratio * 100);
    return (
      <span className="qn-rq__state">
        <span className="qn-deliver__bar qn-rq__bar">
          <span style={{ width: `${pct}%` }} />
        </span>
        {tx("rq.rendering", { v0: pct })}
      </span>
    );
  }
  if (item.state === "done") return <span className="qn-rq__state qn-rq__state--done" title={item.path}>{tx("rq.done")}</span>;
  if (item.state === "failed") {
    const why = item.error === "empty" ? tx("deliver.empty") : (item.error ?? "");
    return <span className="qn-rq__state qn-rq__state--failed" title={why}>{tx("rq.failed", { v0: why })}</span>;
  }
  return <span className="qn-rq__state">{tx(item.state === "cancelled" ? "rq.cancelled" : "rq.queued")}</span>;
}

function Row({ page, item, index, run }: { page: EditorPage; item: RenderItem; index: number; run: QueueRun | null }) {
  const comp = page.session.project().timelines.find((c) => c.id === item.compId);
  const rendering = run?.itemId === item.id;
  const editable = item.state === "queued" && !rendering && !page.readOnly;
  const formats = offeredFormats();
  return (
    <div className="qn-rq__row" role="row" data-rq-item={item.id} data-rq-state={rendering ? "rendering" : item.state} data-rq-path={item.path} data-rq-progress={rendering ? run!.ratio.toFixed(3) : undefined}>
      <span className="qn-rq__num">{index + 1}</span>
      <span className="qn-rq__comp" title={comp?.name}>{comp?.name}</span>
      <input
        className="qn-markers__name"
        data-rq-name
        key={item.name}
        defaultValue={item.name}
        disabled={!editable}
        onBlur={(e) => e.target.value.trim() && e.target.value !== item.name && editQueued(page, item.id, { name: e.target.value })}
        onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
      />
      <select data-rq-format value={item.options.codec} disabled={!editable} onChange={(e) => editQueued(page, item.id, { options: { ...item.options, codec: e.target.value, profile: "" } })}>
        {!formats.some((c) => c.id === item.options.codec) && <option value={item.options.codec}>{codecLabel(item.options.codec)}</option>}
        {formats.map((c) => (
          <option key={c.id} value={c.id}>
            {codecLabel(c.id)}
          </option>
        ))}
      </select>
      <input type="checkbox" data-rq-work title={tx("rq.work_tip")} checked={item.workArea && !!comp?.range} disabled={!editable || !comp?.range} onChange={(e) => editQueued(page, item.id, { workArea: e.target.checked })} />
      <StateCell item={item} run={run} />
      <span className="qn-rq__acts">
        {(item.state === "done" || item.state === "failed" || item.state === "cancelled") && !rendering && (
          <button type="button" className="qn-ctabs__close" data-rq-requeue title={tx("rq.requeue")} onClick={() => requeue(page, item.id)}>
            ↻
          </button>
        )}
        <button type="button" className="qn-ctabs__close" data-rq-remove title={tx("rq.remove")} disabled={rendering} onClick={() => removeFromQueue(page, [item.id])}>
          ×
        </button>
      </span>
    </div>
  );
}

export function RenderQueuePanel({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  useSyncExternalStore(subscribeQueueRuns, queueRunsVersion);
  const run = queueRunOf(page.key);
  const items = queueOf(page.session.project());
  const waiting = items.filter((i) => i.state === "queued").length;
  const finished = items.filter((i) => i.state === "done").map((i) => i.id);
  return (
    <div className="qn-rq" data-render-queue={run ? "running" : "idle"} data-rq-count={items.length}>
      <div className="qn-rq__head">
        <button type="button" className="qn-deliver__btn qn-deliver__ok" data-rq-render title={tx("rq.render_tip")} disabled={!!run || !waiting || page.readOnly} onClick={() => void runRenderQueue(page)}>
          {tx("rq.render")}
        </button>
        {run && (
          <button type="button" className="qn-deliver__btn" data-rq-stop title={tx("rq.stop_tip")} disabled={run.stopping} onClick={() => stopRenderQueue(page.key)}>
            {tx("rq.stop")}
          </button>
        )}
        <button type="button" className="qn-deliver__btn" data-rq-clear disabled={!finished.length} onClick={() => removeFromQueue(page, finished)}>
          {tx("rq.clear")}
        </button>
        <span className="qn-rq__count">{tx("rq.count", { v0: waiting })}</span>
      </div>
      {items.length === 0 ? (
        <div className="qn-rq__none" data-rq-empty>
          <p>{tx("editor.dock.rq.none")}</p>
          <p className="qn-deliver__muted">{tx("rq.hint", { v0: hotkeyLabel("ae.addRenderQueue") })}</p>
        </div>
      ) : (
        <div className="qn-rq__list" role="table">
          <div className="qn-rq__row qn-rq__row--head" role="row">
            <span>#</span>
            <span>{tx("rq.comp")}</span>
            <span>{tx("rq.file")}</span>
            <span>{tx("rq.format")}</span>
            <span title={tx("rq.work_tip")}>{tx("rq.work")}</span>
            <span>{tx("rq.state")}</span>
            <span />
          </div>
          {items.map((item, i) => (
            <Row key={item.id} page={page} item={item} index={i} run={run} />
          ))}
        </div>
      )}
    </div>
  );
}
