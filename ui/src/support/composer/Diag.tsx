// The diagnostics switch of a form and the preview of what it sends.
import { useEffect, useState } from "react";
import { buildDiag, formatEntry } from "../../core/actionlog";
import type { DiagSnapshot } from "../../core/native/shell";
import { t } from "../../core/texts";
import { Modal } from "../../frame";
import { supportErrorText } from "./errors";

/** The diagnostics for a send, or null when switched off or when building them failed. */
export async function diagForSend(on: boolean): Promise<DiagSnapshot | null> {
  if (!on) return null;
  try {
    return await buildDiag();
  } catch {
    return null;
  }
}

/** The summary line: version, system, processor, graphics, memory, screen and area. */
export function diagSummary(d: DiagSnapshot): string {
  const cpu = d.cpu ?? {};
  const cores = cpu.cores != null || cpu.threads != null ? ` (${cpu.cores ?? "?"}/${cpu.threads ?? "?"})` : "";
  const area = d.area === "app" ? t("sup.diag.app_area") : d.area;
  return [d.app_version, d.os, `${cpu.model ?? "—"}${cores}`, d.gpu, `${d.context?.ram_gb ?? "?"} GB`, String(d.context?.window ?? "—"), area]
    .filter((s) => s !== "")
    .join(" · ");
}

export function diagContextLine(d: DiagSnapshot): string {
  const pairs = Object.entries(d.context ?? {}).filter(([k]) => k !== "window" && k !== "ram_gb");
  return pairs.length === 0 ? "—" : pairs.map(([k, v]) => `${k}=${v}`).join("  ");
}

function DiagPreview({ onClose }: { onClose: () => void }) {
  const [diag, setDiag] = useState<DiagSnapshot | null>(null);
  const [err, setErr] = useState("");
  useEffect(() => {
    let live = true;
    buildDiag().then(
      (d) => live && setDiag(d),
      (e) => live && setErr(supportErrorText(e)),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <Modal title={t("sup.diag.title")} width="min(760px, 92vw)" onClose={onClose} attrs={{ "data-sup-diag": "" }}>
      <div className="sup-diag">
        {err !== "" && <div className="sup-danger">{err}</div>}
        {diag && (
          <>
            <div className="sup-diag__line">{diagSummary(diag)}</div>
            <h4>{t("sup.diag.env")}</h4>
            <div className="sup-diag__mono">{diagContextLine(diag)}</div>
            <h4>{`${t("sup.diag.actions")} · ${diag.actions.length}`}</h4>
            {diag.actions.length === 0 ? (
              <div className="sup-dim">{t("sup.diag.empty")}</div>
            ) : (
              <pre className="sup-diag__mono">{diag.actions.map(formatEntry).join("\n")}</pre>
            )}
          </>
        )}
      </div>
    </Modal>
  );
}

export function DiagSwitch({ on, onChange, compact = false }: { on: boolean; onChange: (on: boolean) => void; compact?: boolean }) {
  const [preview, setPreview] = useState(false);
  return (
    <div className="sup-diag-switch">
      <label className="sup-check" title={compact ? t("sup.attach_diag_hint") : undefined}>
        <input type="checkbox" checked={on} data-sup-diag-on onChange={(e) => onChange(e.currentTarget.checked)} />
        <span>{t("sup.attach_diag")}</span>
      </label>
      <button type="button" className="sup-link" data-sup-diag-show onClick={() => setPreview(true)}>
        {t("sup.diag.show")}
      </button>
      {!compact && <div className="sup-hint">{t("sup.attach_diag_hint")}</div>}
      {preview && <DiagPreview onClose={() => setPreview(false)} />}
    </div>
  );
}
