// The two problem-report buttons: the short digest to the clipboard, the full
// report to a .txt file. They share one label that falls back after a while.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { writeClipboardText } from "../../core/native/clipboard";
import { messageOf } from "../../core/native/errors";
import { storageApi } from "../../core/native/storage";
import { t } from "../../core/texts";
import { collectReportInputs, fullReport, reportDigest, reportFileName } from "./reportText";

const SHOWN_MS = 2500;
const FAILED_MS = 5000;

const BUTTON: CSSProperties = {
  border: "1px solid var(--qn-border)",
  borderRadius: 4,
  background: "transparent",
  color: "inherit",
  fontSize: 12,
  padding: "5px 9px",
  cursor: "pointer",
};

export interface ReportDeps {
  writeText(text: string): Promise<unknown>;
  pickSaveFile(name: string, ext: string): Promise<string | null>;
  writeFile(path: string, content: string): Promise<unknown>;
  collect: typeof collectReportInputs;
}

const liveDeps: ReportDeps = {
  writeText: writeClipboardText,
  pickSaveFile: (name, ext) => storageApi.pickSaveFile(name, ext),
  writeFile: storageApi.writeExportFile,
  collect: () => collectReportInputs(),
};

type Label = "" | "copy" | "save" | { error: string };

export function ReportButtons({ style, deps = liveDeps }: { style?: CSSProperties; deps?: ReportDeps }) {
  const [label, setLabel] = useState<Label>("");
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const show = (next: Label, ms: number) => {
    setLabel(next);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setLabel(""), ms);
  };

  const copy = async () => {
    try {
      const inputs = await deps.collect();
      await deps.writeText(`${reportDigest(inputs.diag, { gpuFallback: inputs.renderer })}\n`);
      show("copy", SHOWN_MS);
    } catch {
      // A copy that did not happen says nothing; the save button still works.
    }
  };

  const save = async () => {
    try {
      const path = await deps.pickSaveFile(reportFileName(), "txt");
      if (!path) return;
      const inputs = await deps.collect();
      await deps.writeFile(path, fullReport({ ...inputs, now: new Date() }));
      show("save", SHOWN_MS);
    } catch (e) {
      show({ error: messageOf(e) }, FAILED_MS);
    }
  };

  const merged = { ...BUTTON, ...style };
  return (
    <div className="qn-report-buttons" style={{ display: "inline-flex", flexWrap: "wrap", gap: 6 }}>
      <button type="button" style={merged} title={t("rep.copy_tip")} data-report-copy={label === "copy" ? "done" : ""} onClick={() => void copy()}>
        {label === "copy" ? t("rep.copied") : t("rep.copy")}
      </button>
      <button
        type="button"
        style={merged}
        title={t("rep.save_tip")}
        data-report-save={label === "save" ? "done" : typeof label === "object" ? "failed" : ""}
        onClick={() => void save()}
      >
        {label === "save" ? t("rep.saved") : typeof label === "object" ? t("rep.save_failed", { v0: label.error }) : t("rep.save")}
      </button>
    </div>
  );
}
