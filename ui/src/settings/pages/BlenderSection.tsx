// The section "3D · Blender": which Blender makes the .blend previews, where
// it was found, and the user's own choice of its executable.
import { useEffect, useState } from "react";
import type { KestrixDocument } from "../../core/model/types";
import { blenderApi, type BlenderStatus } from "../../core/native/blender";
import { fileDialogApi, programFilter } from "../../core/native/projects";
import { t } from "../../core/texts";
import { Section, type SectionProps } from "./GeneralSections";

const SOURCE_LABELS: Readonly<Record<string, string>> = { settings: "bl.src.settings", installed: "bl.src.installed", path: "bl.src.path" };

/** The version and the source's label, joined as the box shows them. */
export function blenderDetail(status: BlenderStatus): string {
  const label = SOURCE_LABELS[status.source];
  return [status.version, label ? t(label) : status.source].filter((s) => s !== "").join(" · ");
}

export function BlenderSection({ settings, onData }: SectionProps) {
  const [status, setStatus] = useState<BlenderStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState("");
  const path = typeof settings.blenderPath === "string" && settings.blenderPath !== "" ? settings.blenderPath : null;

  const ask = async () => {
    setBusy(true);
    setStatus(null);
    try {
      setStatus(await blenderApi.blendStatus());
    } catch {
      setStatus({ found: false, path: "", source: "", version: "" });
    } finally {
      setBusy(false);
    }
  };
  useEffect(() => {
    void ask();
  }, []);

  const store = (value: string | null) => onData((doc: KestrixDocument) => ({ ...doc, settings: { ...doc.settings, blenderPath: value } }));
  const choose = async (value: string | null) => {
    store(value);
    try {
      await blenderApi.blendSetPath(value);
    } catch (e) {
      setNote(String(e));
    }
    await ask();
  };
  const pick = async () => {
    setBusy(true);
    try {
      const chosen = await fileDialogApi.pickOpenFile(programFilter("Blender"), t("bl.pick_title"));
      if (chosen) await choose(chosen);
    } catch (e) {
      setNote(String(e));
    } finally {
      setBusy(false);
    }
  };

  const state = !status ? "checking" : status.found ? "found" : "missing";
  return (
    <Section id="blender" title={t("set.three_blender")}>
      <p className="qs-section__hint">{t("bl.intro")}</p>
      <div className="qs-tool" data-bl-status={state}>
        <span className={`qs-tool__dot${status?.found ? " qs-tool__dot--ok" : ""}`} aria-hidden="true" />
        <div className="qs-tool__body">
          {state === "checking" && <div>{t("bl.checking")}</div>}
          {state === "found" && status && (
            <>
              <div className="qs-tool__title" data-bl-detail>{blenderDetail(status)}</div>
              <div className="qs-tool__detail" data-bl-found-path>{status.path}</div>
            </>
          )}
          {state === "missing" && <div className="qs-tool__title">{t("bl.missing")}</div>}
        </div>
      </div>
      <div className="qs-row-btns">
        <button type="button" className="qs-btn" disabled={busy} onClick={() => void pick()} data-bl-pick>
          {t("bl.pick")}
        </button>
        {path && (
          <button type="button" className="qs-btn" disabled={busy} onClick={() => void choose(null)} data-bl-forget>
            {t("bl.forget")}
          </button>
        )}
        <button type="button" className="qs-btn" disabled={busy} onClick={() => void ask()} data-bl-recheck>
          {t("bl.recheck")}
        </button>
      </div>
      {note && <p className="qs-danger">{note}</p>}
    </Section>
  );
}
