// The inspector's export section: format, scale, summary, destination, the
// project switch and the run button.
import { useState } from "react";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { appStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import type { BoardEditor } from "../board/editor";
import { itemBounds } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { exportItems, FORMATS, offeredFormats, pickFolder, projectRenderFolder, SCALES, type ExportFormatId } from "./run";

const tipOf = (id: ExportFormatId): string => cvText(id === "svg" ? "export.tip_vector" : FORMATS[id].alpha ? "export.tip_alpha" : "export.tip_white", FORMATS[id].label);

function summary(items: readonly CanvasItem[], all: readonly CanvasItem[], id: ExportFormatId, scale: number): string {
  const f = FORMATS[id];
  const white = f.alpha ? "" : cvText("export.white");
  if (items.length > 1) return cvText("export.several", items.length, f.label, white);
  const b = itemBounds(items[0]!, all);
  if (id === "svg") return cvText("export.svg_summary", Math.round(b.w), Math.round(b.h), f.label);
  return `${Math.max(1, Math.round(b.w * scale))}×${Math.max(1, Math.round(b.h * scale))} · ${f.label}${white}`;
}

export function ExportSection({ editor, items }: { editor: BoardEditor; items: readonly CanvasItem[] }) {
  const settings = useSlice(appStore, (s) => s.data?.settings);
  const formats = offeredFormats(settings);
  const stored = getUiPrefs().exportFormat as ExportFormatId | undefined;
  const [picked, setFormat] = useState<ExportFormatId>(stored && formats.includes(stored) ? stored : "png");
  // An engine format stays chosen only while the engine's switches are on.
  const format = formats.includes(picked) ? picked : "png";
  const [scale, setScale] = useState(1);
  const [folder, setFolder] = useState<string | null>(null);
  const [addProj, setAddProj] = useState(getUiPrefs().exportAddProj === true);
  const [busy, setBusy] = useState<string | null>(null);
  const projectId = editor.imports.projectId;
  const projectFolder = projectRenderFolder(projectId);
  const choose = (id: ExportFormatId) => {
    setFormat(id);
    patchUiPrefs({ exportFormat: id });
  };
  const run = async () => {
    setBusy(cvText("export.going"));
    try {
      const report = await exportItems(editor, { ids: items.map((i) => i.id), format, scale, folder, addToProject: addProj, progress: setBusy });
      if (report) editor.warn(report);
    } catch (e) {
      editor.warn(cvText("export.one_failed", e instanceof Error ? e.message : String(e)));
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className="cv-export">
      <div className="cv-export__title">{cvText("export.title")}</div>
      <div className="cv-export__row">
        {formats.map((id) => (
          <button key={id} type="button" title={tipOf(id)} data-export-format={id} aria-pressed={format === id} className={format === id ? "cv-export__on" : undefined} onClick={() => choose(id)}>
            {FORMATS[id].label}
          </button>
        ))}
      </div>
      {format !== "svg" && (
        <div className="cv-export__row">
          {SCALES.map((s) => (
            <button key={s} type="button" data-export-scale={s} aria-pressed={scale === s} className={scale === s ? "cv-export__on" : undefined} onClick={() => setScale(s)}>
              {s}×
            </button>
          ))}
        </div>
      )}
      <div className="cv-export__summary" data-export-summary>
        {summary(items, editor.doc().items, format, scale)}
      </div>
      <div className="cv-export__dest" data-export-dest>
        <span>{folder ?? (projectFolder ? cvText("export.dest_project") : cvText("export.dest_ask"))}</span>
        <button type="button" data-export-folder onClick={() => void pickFolder().then((d) => d && setFolder(d))}>
          {cvText("export.folder")}
        </button>
        {folder && (
          <button type="button" data-export-reset onClick={() => setFolder(null)}>
            {cvText("export.reset")}
          </button>
        )}
      </div>
      {projectId && (
        <label className="cv-export__proj">
          <input
            type="checkbox"
            data-export-addproj
            checked={addProj}
            onChange={(e) => {
              setAddProj(e.target.checked);
              patchUiPrefs({ exportAddProj: e.target.checked });
            }}
          />
          {cvText("export.add_proj")}
        </label>
      )}
      <button type="button" className="cv-export__go" data-export-go disabled={busy !== null} onClick={() => void run()}>
        {busy ?? cvText("export.go")}
      </button>
    </div>
  );
}
