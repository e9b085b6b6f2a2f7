// A miniature of the interface drawn in the edited theme's effective colours,
// so a change shows even while the other theme is on screen.
import type { CSSProperties } from "react";
import type { ThemeTokens } from "../theme";
import { t } from "../../core/texts";

export function ThemeSample({ tokens, kind }: { tokens: ThemeTokens; kind: string }) {
  const c = (name: keyof ThemeTokens) => tokens[name];
  const dots: CSSProperties = {
    background: c("canvasBg"),
    backgroundImage: `radial-gradient(${c("canvasDots")} 1.2px, transparent 1.3px)`,
    backgroundSize: "10px 10px",
    border: `1px solid ${c("borderSoft")}`,
  };
  return (
    <div className="qs-sample" data-theme-sample={kind} style={{ background: c("bg"), border: `1px solid ${c("border")}`, color: c("text") }}>
      <div className="qs-sample__panel" style={{ background: c("surface"), border: `1px solid ${c("borderSoft")}` }}>
        <div className="qs-sample__title">{t("set.tc.surface")}</div>
        <div style={{ color: c("muted") }}>{t("set.tc.muted")}</div>
        <div style={{ color: c("dim") }}>{t("set.tc.dim")}</div>
        <div className="qs-sample__hover" style={{ background: c("surface3") }}>{t("set.tc.surface3")}</div>
        <div className="qs-sample__field" style={{ background: c("surface2"), border: `1px solid ${c("border")}`, color: c("muted") }}>
          {t("set.tc.surface2")}
        </div>
      </div>
      <div className="qs-sample__side">
        <div className="qs-sample__canvas" style={dots} />
        <div className="qs-sample__buttons">
          <span className="qs-sample__btn" style={{ background: c("amber"), color: c("accentText") }}>{t("set.tc.amber")}</span>
          <span className="qs-sample__btn" style={{ border: `1px solid ${c("borderStrong")}`, color: c("text") }}>{t("set.tc.borderStrong")}</span>
          <span className="qs-sample__dot" style={{ background: c("danger") }} title={t("set.tc.danger")} />
          <span className="qs-sample__dot" style={{ background: c("ok") }} title={t("set.tc.ok")} />
        </div>
      </div>
    </div>
  );
}
