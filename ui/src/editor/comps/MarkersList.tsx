// The composition's markers: add at the playhead, rename in place, jump, delete.
import { translate, useLanguage } from "../../core/texts";
import { addMarkerAtPlayhead, deleteCompMarker, patchCompMarker, type OpResult } from "../../montage";
import { setTime, type EditorPage } from "../editorPages";
import { compTc } from "../../montage/timecode";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.markers.${key}` as never, params);

export function MarkersList({ page }: { page: EditorPage }) {
  useLanguage();
  const tl = page.session.timeline();
  const run = (out: OpResult) => out.tl !== page.session.timeline() && page.session.commit(out.tl);
  return (
    <div className="qn-markers" data-markers>
      <div className="qn-markers__head">
        <span>{tx("title")}</span>
        <button type="button" className="qn-comp__btn" data-marker-add onClick={() => run(addMarkerAtPlayhead(page.session.timeline(), [], page.time))}>
          {tx("add")}
        </button>
      </div>
      {tl.markers.length === 0 ? (
        <p className="qn-markers__none">{tx("none")}</p>
      ) : (
        <div className="qn-markers__list" role="table">
          <div className="qn-markers__row qn-markers__row--head" role="row">
            <span />
            <span>{tx("time")}</span>
            <span>{tx("name")}</span>
            <span />
          </div>
          {tl.markers.map((m) => (
            <div key={m.id} className="qn-markers__row" role="row" data-marker={m.id} onClick={() => setTime(page, m.t)}>
              <span className="qn-markers__flag" style={{ background: m.color ?? "var(--qn-info, #5b8def)" }} />
              <span className="qn-markers__time">{compTc(m.t, tl)}</span>
              <input
                className="qn-markers__name"
                placeholder={tx("placeholder")}
                defaultValue={m.name}
                onClick={(e) => e.stopPropagation()}
                onBlur={(e) => e.target.value !== m.name && run(patchCompMarker(page.session.timeline(), m.id, { name: e.target.value }))}
                onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
              />
              <button
                type="button"
                className="qn-ctabs__close"
                title={tx("delete")}
                onClick={(e) => {
                  e.stopPropagation();
                  run(deleteCompMarker(page.session.timeline(), m.id));
                }}
              >
                ×
              </button>
            </div>
          ))}
        </div>
      )}
      <div className="qn-markers__foot">{tx("count", { v0: tl.markers.length })}</div>
    </div>
  );
}
