// The theme colour editor: overrides of the named colours per theme; only
// what the user changed is stored.
import { useState } from "react";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { ColourPopover, type AnchorRect } from "../../frame";
import { BUILTIN_TOKENS, effectiveTokens, isHexColor, type EditableToken, type ThemeKind } from "../theme";
import { themeOf } from "../generalModel";
import { Section, type SectionProps } from "./GeneralSections";
import { ThemeSample } from "./ThemeSample";

export const TOKEN_GROUPS: readonly [string, readonly EditableToken[]][] = [
  ["surfaces", ["bg", "surface", "surface2", "surface3", "surfaceOverlay"]],
  ["borders", ["borderSoft", "border", "borderStrong"]],
  ["text", ["text", "muted", "dim"]],
  ["accent", ["amber", "amberDeep", "accentText"]],
  ["canvas", ["canvasBg", "canvasDots"]],
  ["status", ["danger", "ok"]],
];

const overridesOf = (settings: Rec, kind: ThemeKind): Rec => ((settings.themeOverrides ?? {}) as Rec)[kind] as Rec ?? {};

/** The editor starts on the light tab only for the light theme ("auto" too opens dark). */
export const editorStartTab = (settings: Rec): ThemeKind => (themeOf(settings) === "light" ? "light" : "dark");

export function ThemeColoursSection({ settings, onChange }: SectionProps) {
  const [kind, setKind] = useState<ThemeKind>(() => editorStartTab(settings));
  const [picking, setPicking] = useState<{ token: EditableToken; rect: AnchorRect } | null>(null);
  const own = overridesOf(settings, kind);
  const tokens = effectiveTokens(kind, settings.themeOverrides);
  const shownKind = document.documentElement.getAttribute("data-theme");
  const write = (next: Rec) => onChange({ ...settings, themeOverrides: { ...((settings.themeOverrides ?? {}) as Rec), [kind]: next } });
  const set = (token: EditableToken, value: string) => write({ ...own, [token]: value });
  const reset = (token: EditableToken) => {
    const { [token]: _gone, ...rest } = own;
    write(rest);
  };
  const count = Object.keys(own).length;
  return (
    <Section id="themeColors" title={t("set.theme_colors")} hint={t("set.tc.intro")}>
      <div className="qs-choice" role="group">
        {(["dark", "light"] as const).map((k) => (
          <button key={k} type="button" className="qs-choice__btn" data-theme-tab={k} aria-pressed={k === kind} onClick={() => setKind(k)}>
            {t(`set.theme.${k}`)}
          </button>
        ))}
      </div>
      <ThemeSample tokens={tokens} kind={kind} />
      {shownKind && shownKind !== kind ? <p className="qs-section__hint" data-theme-other>{t("set.tc.other")}</p> : null}
      {TOKEN_GROUPS.map(([group, names]) => (
        <div key={group}>
          <h4 className="qs-sub">{t(`set.tc.g.${group}`)}</h4>
          <div className="qs-rows">
            {names.map((name) => {
              const value = isHexColor(own[name]) ? (own[name] as string) : tokens[name];
              const builtin = BUILTIN_TOKENS[kind][name];
              const overridden = Object.hasOwn(own, name);
              return (
                <div key={name} className="qs-token" data-theme-token={name}>
                  <button
                    type="button"
                    className="qs-token__swatch"
                    title={`${t(`set.tc.${name}`)} — ${name}`}
                    aria-label={`${t(`set.tc.${name}`)} — ${name}`}
                    style={{ background: value }}
                    data-theme-swatch
                    onClick={(e) => {
                      const r = e.currentTarget.getBoundingClientRect();
                      setPicking({ token: name, rect: { left: r.left, top: r.top, bottom: r.bottom, width: r.width } });
                    }}
                  />
                  <span className="qs-token__label">{t(`set.tc.${name}`)}</span>
                  <code className="qs-token__value">{String(own[name] ?? tokens[name])}</code>
                  <button
                    type="button"
                    className="qs-token__reset"
                    disabled={!overridden}
                    title={overridden ? t("set.tc.back", { v0: builtin }) : t("set.tc.default")}
                    onClick={() => reset(name)}
                  >
                    ↺
                  </button>
                </div>
              );
            })}
          </div>
        </div>
      ))}
      {picking ? (
        <ColourPopover
          key={`${kind}:${picking.token}`}
          rect={picking.rect}
          value={isHexColor(own[picking.token]) ? (own[picking.token] as string) : tokens[picking.token]}
          swatches={Array.isArray(settings.swatches) ? settings.swatches : []}
          className="qs-colour-layer"
          onPick={(colour) => set(picking.token, colour)}
          onClose={() => setPicking(null)}
        />
      ) : null}
      <button type="button" className="qs-btn" data-theme-reset-all disabled={count === 0} onClick={() => write({})}>
        {t("set.tc.reset_all")}
        {count > 0 ? ` (${count})` : ""}
      </button>
    </Section>
  );
}
