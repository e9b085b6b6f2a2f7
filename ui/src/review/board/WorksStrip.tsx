// The strip under the stage of a still session: where the shown work stands
// among all and a thumbnail of each, with its note and mark counts.
import { translate } from "../../core/texts";
import type { ReviewVersion } from "../model/session";
import { pictureUrl, useResolved } from "../session/media";
import { workName } from "./workTabs";

function Thumb({ v, place, on, onPick }: { v: ReviewVersion; place: number; on: boolean; onPick(): void }) {
  const url = useResolved(v.src, pictureUrl);
  const marks = v.shapes.length;
  return (
    <button
      type="button"
      className={on ? "qn-ws__thumb qn-ws__thumb--on" : "qn-ws__thumb"}
      data-ws-thumb={v.id}
      title={translate("works.thumb_tip", { v0: workName(v, place), v1: v.comments.length })}
      onClick={onPick}
    >
      {url && <img src={url} alt="" draggable={false} />}
      {marks > 0 && (
        <span className="qn-ws__badge" title={translate("works.marks_badge", { v0: marks })}>
          {marks}
        </span>
      )}
    </button>
  );
}

export function WorksStrip({ works, activeId, onPick }: { works: readonly ReviewVersion[]; activeId: string | null; onPick(id: string): void }) {
  const at = works.findIndex((v) => v.id === activeId);
  return (
    <div className="qn-ws" data-works-strip="">
      <span className="qn-ws__pos">{translate("works.strip_pos", { v0: at + 1, v1: works.length })}</span>
      <div className="qn-ws__row">
        {works.map((v, i) => (
          <Thumb key={v.id} v={v} place={i + 1} on={v.id === activeId} onPick={() => onPick(v.id)} />
        ))}
      </div>
    </div>
  );
}
