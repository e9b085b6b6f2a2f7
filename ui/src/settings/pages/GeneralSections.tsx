// The general and appearance sections: mode, language, the wizard row,
// theme with themes per area, tooltips, clicks and sounds.
import { useEffect, useState, type DragEvent, type ReactNode } from "react";
import { invoke } from "../../core/bridge";
import { machineApi } from "../../core/native/shell";
import { DEFAULT_VIEWS } from "../../core/model/defaults";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { chooseLanguage, getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { LANGUAGES, currentLanguage, t, useLanguage } from "../../core/texts";
import { AREAS, areaLabel, enabledAreas } from "../../frame";
import { SCALE_MAX, SCALE_MIN, SCALE_PRESETS, SCALE_STEP, normalizeScale, scaleText } from "../uiScale";
import { appModeOf, areaThemeOf, onUnlessFalse, themeOf, withMode, type AppMode, type ThemeChoice } from "../generalModel";

export interface SectionProps {
  settings: Rec;
  onChange: (settings: Rec) => void;
  onData: (fn: (doc: KestrixDocument) => KestrixDocument) => void;
}

export function Section({ id, title, hint, children }: { id: string; title: string; hint?: string; children?: ReactNode }) {
  return (
    <section className="qs-section" data-set-section={id}>
      <h3 className="qs-section__title">{title}</h3>
      {hint ? <p className="qs-section__hint">{hint}</p> : null}
      {children}
    </section>
  );
}

function Choice<T extends string | number>({ options, value, onPick }: { options: readonly [T, string][]; value: T; onPick: (v: T) => void }) {
  return (
    <div className="qs-choice" role="group">
      {options.map(([v, label]) => (
        <button key={String(v)} type="button" className="qs-choice__btn" aria-pressed={v === value} onClick={() => onPick(v)}>
          {label}
        </button>
      ))}
    </div>
  );
}

function Check({ label, checked, onToggle }: { label: string; checked: boolean; onToggle: (on: boolean) => void }) {
  return (
    <label className="qs-check">
      <input type="checkbox" checked={checked} onChange={(e) => onToggle(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function ModeSection({ settings, onData }: SectionProps) {
  const mode = appModeOf(settings);
  const card = (id: AppMode, title: string, text: string) => (
    <button type="button" className="qs-card" aria-pressed={mode === id} data-set-mode={id} onClick={() => onData((doc) => withMode(doc, id))}>
      <span className="qs-card__title">{title}</span>
      <span className="qs-card__text">{text}</span>
    </button>
  );
  return (
    <Section id="mode" title={t("set.mode")}>
      <div className="qs-cards">
        {card("manage", t("set.mode.manage"), t("set.mode.manage_text"))}
        {card("design", t("set.mode.design"), t("set.mode.design_text"))}
      </div>
      <p className="qs-section__hint">{t("set.mode.note")}</p>
    </Section>
  );
}

export function LanguageSection() {
  useLanguage();
  return (
    <Section id="lang" title={t("settings.app.language")}>
      <Choice options={LANGUAGES.map((l) => [l.id, l.label] as [string, string])} value={currentLanguage()} onPick={chooseLanguage} />
    </Section>
  );
}

export function WizardSection({ settings, onChange }: SectionProps) {
  return (
    <Section id="wizard" title={t("set.wizard.title")} hint={t("set.wizard.hint")}>
      <button type="button" className="qs-btn" data-set-wizard onClick={() => onChange({ ...settings, wizardDone: false })}>
        {t("set.wizard.again")}
      </button>
    </Section>
  );
}

const themeOptions = (): [ThemeChoice, string][] => [
  ["dark", t("set.theme.dark")],
  ["light", t("set.theme.light")],
  ["auto", t("set.theme.auto")],
];

export function ThemeSection({ settings, onChange }: SectionProps) {
  const byArea = (settings.themeByArea ?? {}) as Rec;
  const setArea = (area: string, value: string) => onChange({ ...settings, themeByArea: { ...byArea, [area]: value } });
  return (
    <Section id="theme" title={t("set.theme")}>
      <Choice options={themeOptions()} value={themeOf(settings)} onPick={(theme) => onChange({ ...settings, theme })} />
      <h4 className="qs-sub">{t("set.theme.by_area")}</h4>
      <div className="qs-rows">
        {AREAS.map((a) => (
          <label key={a.id} className="qs-row" data-set-area-theme={a.id}>
            <span>{areaLabel(a.id)}</span>
            <select value={areaThemeOf(settings, a.id)} onChange={(e) => setArea(a.id, e.target.value)}>
              <option value="">{t("set.theme.as_app")}</option>
              <option value="dark">{t("set.theme.dark")}</option>
              <option value="light">{t("set.theme.light")}</option>
              <option value="auto">{t("set.theme.system")}</option>
            </select>
          </label>
        ))}
      </div>
    </Section>
  );
}

export function TipsSection() {
  const [on, setOn] = useState(() => getUiPrefs().tips !== false);
  const toggle = (tips: boolean) => {
    patchUiPrefs({ tips });
    setOn(tips);
  };
  return (
    <Section id="tips" title={t("set.tooltips")} hint={t("set.tips.hint")}>
      <Check label={t("set.tips.show")} checked={on} onToggle={toggle} />
    </Section>
  );
}

export function ClicksSection({ settings, onChange }: SectionProps) {
  const clicks = settings.taskOpenClicks === 1 ? 1 : 2;
  return (
    <Section id="clicks" title={t("set.clicks_sounds")}>
      <Check label={t("set.sounds")} checked={onUnlessFalse(settings, "sounds")} onToggle={(sounds) => onChange({ ...settings, sounds })} />
      <Check label={t("set.clicks.haptics")} checked={onUnlessFalse(settings, "haptics")} onToggle={(haptics) => onChange({ ...settings, haptics })} />
      <h4 className="qs-sub">{t("set.clicks.open_by")}</h4>
      <Choice
        options={[[1, t("set.clicks.one")], [2, t("set.clicks.two")]] as [number, string][]}
        value={clicks}
        onPick={(taskOpenClicks) => onChange({ ...settings, taskOpenClicks })}
      />
      <p className="qs-section__hint">{t("set.clicks.note")}</p>
    </Section>
  );
}

const NOTIFY_KEYS = ["notifyTaskStart", "notifyPomodoroEnd", "notifyBreakEnd", "notifyModelDone"] as const;

export function LaunchSection({ settings, onChange }: SectionProps) {
  const [autostart, setAutostart] = useState<boolean | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    invoke<boolean>("plugin:autostart|is_enabled").then(
      (on) => setAutostart(on === true),
      () => setAutostart(false),
    );
  }, []);
  const toggle = (on: boolean) => {
    setFailed(false);
    invoke(on ? "plugin:autostart|enable" : "plugin:autostart|disable").then(
      () => setAutostart(on),
      () => setFailed(true),
    );
  };
  return (
    <Section id="launch" title={t("set.launch.title")}>
      <label className="qs-check">
        <input type="checkbox" data-set-autostart checked={autostart === true} disabled={autostart === null} onChange={(e) => toggle(e.target.checked)} />
        <span>{t("set.autostart")}</span>
      </label>
      <p className="qs-section__hint">{t("set.launch.note")}</p>
      {failed ? <p className="qs-danger" data-set-autostart-error>{t("set.launch.failed")}</p> : null}
      <p className="qs-section__hint">{t("set.launch.notify")}</p>
      {NOTIFY_KEYS.map((k) => (
        <Check key={k} label={t(`set.launch.${k}`)} checked={onUnlessFalse(settings, k)} onToggle={(on) => onChange({ ...settings, [k]: on })} />
      ))}
    </Section>
  );
}

export function ScaleSection({ settings, onChange }: SectionProps) {
  const scale = normalizeScale(settings.uiScale);
  const set = (v: number) => onChange({ ...settings, uiScale: normalizeScale(v) });
  return (
    <Section id="scale" title={t("set.ui_scale")}>
      <div className="qs-scale">
        <button type="button" className="qs-btn" title={t("set.scale.down")} aria-label={t("set.scale.down")} disabled={scale <= SCALE_MIN} onClick={() => set(scale - SCALE_STEP)}>
          −
        </button>
        <span className="qs-scale__value" data-set-scale={scale}>{scaleText(scale)}</span>
        <button type="button" className="qs-btn" title={t("set.scale.up")} aria-label={t("set.scale.up")} disabled={scale >= SCALE_MAX} onClick={() => set(scale + SCALE_STEP)}>
          +
        </button>
        <div className="qs-choice" role="group">
          {SCALE_PRESETS.map((p) => (
            <button key={p} type="button" className="qs-choice__btn" data-set-scale-preset={p} aria-pressed={Math.abs(p - scale) < 0.001} onClick={() => set(p)}>
              {scaleText(p)}
            </button>
          ))}
        </div>
      </div>
    </Section>
  );
}

export function AreasSection({ settings, onData }: SectionProps) {
  const mode = appModeOf(settings);
  const on = (settings.workspacesEnabled ?? {}) as Rec;
  const count = enabledAreas(settings).length;
  const toggle = (area: string, value: boolean) =>
    onData((doc) => {
      const next = { ...doc.settings, workspacesEnabled: { ...doc.settings.workspacesEnabled, [area]: value } };
      return withMode({ ...doc, settings: next }, appModeOf(next as unknown as Rec));
    });
  return (
    <Section id="areas" title={t("shortcuts.areas")} hint={t("set.areas.intro", { v0: count })}>
      <label className="qs-check qs-check--off">
        <input type="checkbox" checked={mode === "manage"} disabled />
        <span>
          {areaLabel("manage")} {mode === "manage" ? t("set.areas.by_mode") : t("set.areas.hidden_by_mode")}
        </span>
      </label>
      {AREAS.filter((a) => a.id !== "manage").map((a) => (
        <label key={a.id} className="qs-check" data-set-area={a.id}>
          <input type="checkbox" checked={on[a.id] === true} onChange={(e) => toggle(a.id, e.target.checked)} />
          <span>{areaLabel(a.id)}</span>
        </label>
      ))}
      <p className="qs-section__hint">{t("set.areas.note")}</p>
    </Section>
  );
}

/** Shown only when the system lacks a dictionary for the interface's language; a failed question counts as supported. */
export function SpellSection() {
  const lang = useLanguage();
  const [missing, setMissing] = useState(false);
  useEffect(() => {
    let live = true;
    machineApi.spellcheckSupported(lang === "en" ? "en-US" : "ru-RU").then(
      (ok) => live && setMissing(ok === false),
      () => live && setMissing(false),
    );
    return () => {
      live = false;
    };
  }, [lang]);
  if (!missing) return null;
  return <Section id="spell" title={t("set.spell.title")} hint={t("set.spell.hint")} />;
}

type ViewRow = { id: string; visible: boolean };

/** The stored order, or the default list when there is none; labels come from the defaults. */
export function viewRows(settings: Rec): ViewRow[] {
  const stored = Array.isArray(settings.views) ? (settings.views as ViewRow[]) : [];
  const known = stored.filter((v) => DEFAULT_VIEWS.some((d) => d.id === v?.id));
  return (known.length > 0 ? known : DEFAULT_VIEWS).map((v) => ({ id: v.id, visible: v.visible === true }));
}

export const moveRow = <T,>(rows: readonly T[], from: number, to: number): T[] => {
  const next = [...rows];
  const [moved] = next.splice(from, 1);
  if (moved !== undefined) next.splice(to, 0, moved);
  return next;
};

/** Rows reordered by dragging: each row passed over takes the dragged one's place at once. */
export function useRowDrag<T>(rows: readonly T[], write: (next: T[]) => void) {
  const [dragged, setDragged] = useState<number | null>(null);
  return (i: number) => ({
    "data-dragging": dragged === i ? "1" : undefined,
    draggable: true,
    onDragStart: () => setDragged(i),
    onDragOver: (e: DragEvent) => {
      e.preventDefault();
      if (dragged === null || dragged === i) return;
      write(moveRow(rows, dragged, i));
      setDragged(i);
    },
    onDragEnd: () => setDragged(null),
    onDrop: (e: DragEvent) => e.preventDefault(),
  });
}

export function ViewsSection({ settings, onChange }: SectionProps) {
  const rows = viewRows(settings);
  const write = (next: ViewRow[]) => onChange({ ...settings, views: next });
  const dragRow = useRowDrag(rows, write);
  const label = (id: string) => t(DEFAULT_VIEWS.find((d) => d.id === id)?.label ?? id);
  return (
    <Section id="views" title={t("shortcuts.views")} hint={t("set.views.intro")}>
      <ul className="qs-views">
        {rows.map((v, i) => (
          <li
            key={v.id}
            className="qs-views__row"
            data-set-view={v.id}
            {...dragRow(i)}
          >
            <span className="qs-views__handle" aria-hidden="true">⠿</span>
            <input
              type="checkbox"
              aria-label={label(v.id)}
              checked={v.visible}
              onChange={(e) => write(rows.map((r) => (r.id === v.id ? { ...r, visible: e.target.checked } : r)))}
            />
            <span>{label(v.id)}</span>
          </li>
        ))}
      </ul>
    </Section>
  );
}

export function ShapesSection({ settings, onChange }: SectionProps) {
  const style = settings.shapeStyle === "ghost" ? "ghost" : "solid";
  const card = (id: "ghost" | "solid", title: string, text: string) => (
    <button type="button" className="qs-card" aria-pressed={style === id} data-set-shape={id} onClick={() => onChange({ ...settings, shapeStyle: id })}>
      <span className="qs-card__title">{title}</span>
      <span className="qs-card__text">{text}</span>
    </button>
  );
  return (
    <Section id="shapes" title={t("set.canvas_shapes")} hint={t("set.shapes.hint")}>
      <div className="qs-cards">
        {card("ghost", t("set.shapes.ghost"), t("set.shapes.ghost_text"))}
        {card("solid", t("set.shapes.solid"), t("set.shapes.solid_text"))}
      </div>
    </Section>
  );
}

const EDGES = ["bottom", "top", "left", "right"] as const;

export function ToolbarSection() {
  const [edge, setEdge] = useState(() => (EDGES.includes(getUiPrefs().toolbarEdge as never) ? (getUiPrefs().toolbarEdge as string) : "bottom"));
  const pick = (toolbarEdge: string) => {
    patchUiPrefs({ toolbarEdge });
    setEdge(toolbarEdge);
  };
  return (
    <Section id="toolbar" title={t("set.canvas_toolbar")} hint={t("set.toolbar.hint")}>
      <Choice options={EDGES.map((e) => [e, t(`set.toolbar.${e}`)] as [string, string])} value={edge} onPick={pick} />
    </Section>
  );
}
