// The frame size presets of a selected frame: choosing one gives the frame
// that output size, keeping its top-left corner.
import { appStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";
import { presetGroups } from "./framePresets";

export function FramePresets({ editor, frame }: { editor: BoardEditor; frame: CanvasItem }) {
  const settings = useSlice(appStore, (s) => (s.data as { settings?: { customPresets?: unknown; presetGroups?: unknown } } | null)?.settings);
  const groups = presetGroups(settings?.customPresets, settings?.presetGroups, editor.imports.projectId);
  const current = groups.flatMap((g) => g.presets).find((p) => p.w === frame.w && p.h === frame.h);
  return (
    <select
      className="cv-presets"
      data-frame-presets
      value={current?.id ?? ""}
      onChange={(e) => {
        const preset = groups.flatMap((g) => g.presets).find((p) => p.id === e.target.value);
        if (!preset) return;
        if (editor.readOnly()) return editor.warnReadOnly();
        const doc = editor.doc();
        editor.board.commit({ ...doc, items: doc.items.map((i) => (i.id === frame.id ? { ...i, w: preset.w, h: preset.h } : i)) });
      }}
    >
      <option value="" disabled>
        {`${Math.round(Number(frame.w) || 0)} × ${Math.round(Number(frame.h) || 0)}`}
      </option>
      {groups.map((g) => (
        <optgroup key={g.name} label={g.name}>
          {g.presets.map((p) => (
            <option key={p.id} value={p.id}>{`${p.name} · ${p.w} × ${p.h}`}</option>
          ))}
        </optgroup>
      ))}
    </select>
  );
}
