// The frame picker of a canvas-frame block: every canvas's top-level frames,
// the page owner's first, with a search over canvas and frame names.
import { Fragment, useEffect, useMemo, useRef, useState } from "react";
import { useAppStore } from "../../core/store";
import { t } from "../../core/texts";
import { Popover, type AnchorRect } from "../../frame";
import { canvasFrameGroups, filterFrameGroups, type FrameKind } from "./liveBlocks";

export interface FramePick {
  kind: FrameKind;
  objectId: string;
  tabId: string;
  frameId: string;
}

export interface FramePickerProps {
  rect: AnchorRect;
  prefer: { kind: string; id: string } | null;
  onPick(pick: FramePick): void;
  onClose(): void;
}

export function FramePicker({ rect, prefer, onPick, onClose }: FramePickerProps) {
  const doc = useAppStore((s) => s.data);
  const [search, setSearch] = useState("");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const groups = useMemo(() => (doc ? canvasFrameGroups(doc, prefer) : []), [doc, prefer?.kind, prefer?.id]);
  const shown = filterFrameGroups(groups, search);
  return (
    <Popover rect={rect} width={320} onClose={onClose}>
      <div className="qn-framepick" data-frame-picker>
        <input
          ref={field}
          className="qn-framepick__search"
          placeholder={t("cvframe.search")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onKeyDown={(e) => e.stopPropagation()}
        />
        {groups.length === 0 && <p className="qn-framepick__none">{t("cvframe.none")}</p>}
        {shown.map((g) => (
          <Fragment key={`${g.kind}:${g.objectId}:${g.tabId}`}>
            <div className="qn-framepick__head">
              {g.title || t("common.untitled")}
              {g.tabName ? ` · ${g.tabName}` : ""}
            </div>
            {g.frames.map((f) => (
              <button
                key={f.id}
                type="button"
                className="qn-framepick__row"
                data-frame-pick={f.id}
                onClick={() => {
                  onClose();
                  onPick({ kind: g.kind, objectId: g.objectId, tabId: g.tabId, frameId: f.id });
                }}
              >
                {f.name}
              </button>
            ))}
          </Fragment>
        ))}
      </div>
    </Popover>
  );
}
