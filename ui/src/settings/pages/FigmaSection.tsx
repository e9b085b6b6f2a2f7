// The page Figma: how the companion plug-in is installed, and its folder
// beside the program.
import { useEffect, useState } from "react";
import { figmaApi } from "../../core/native/figma";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import { Section } from "./GeneralSections";

export function FigmaSection() {
  // undefined while asking, null when the folder is absent.
  const [dir, setDir] = useState<string | null | undefined>(undefined);
  const [error, setError] = useState("");
  useEffect(() => {
    let live = true;
    figmaApi.pluginDir().then(
      (path) => live && setDir(path),
      () => live && setDir(null),
    );
    return () => {
      live = false;
    };
  }, []);
  const open = (path: string) => {
    setError("");
    openerApi.openPath(path).catch((e: unknown) => setError(t("figma.open_failed", { v0: messageOf(e) })));
  };
  return (
    <Section id="figma" title="Figma">
      <p className="qs-section__hint">{t("figma.intro")}</p>
      <p className="qs-section__hint">
        <b>{t("figma.to")}</b> {t("figma.to_text")}
      </p>
      <p className="qs-section__hint">
        <b>{t("figma.from")}</b> {t("figma.from_text")}
      </p>
      {typeof dir === "string" && (
        <div className="qs-line" data-figma-dir={dir}>
          <code className="qs-mono">{dir}</code>
          <button type="button" className="qs-btn" title={t("figma.open_tip")} onClick={() => open(dir)} data-figma-open>
            {t("figma.open")}
          </button>
        </div>
      )}
      {dir === null && (
        <p className="qs-section__hint" data-figma-absent>
          {t("figma.absent")} <code className="qs-mono">figma-plugin</code> {t("figma.absent_end")}
        </p>
      )}
      {error && <p className="qs-danger" data-figma-error>{error}</p>}
    </Section>
  );
}
