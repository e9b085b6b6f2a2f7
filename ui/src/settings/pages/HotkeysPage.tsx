// The key-settings page: every action of the key table by area and category,
// with search, rebinding by pressing the keys, clash questions and key sets.
import { useEffect, useRef, useState } from "react";
import type { Rec } from "../../core/model/types";
import { t, useLanguage } from "../../core/texts";
import {
  AREA_TITLE_KEYS,
  HOTKEY_AREAS,
  actionLabelKey,
  actionsOfArea,
  applyCanvasKeyScheme,
  applyEditKeyScheme,
  canvasKeyScheme,
  cheatGroups,
  comboFromEvent,
  editKeyScheme,
  formatCombo,
  hotkeyBindings,
  isMac,
  isOverridden,
  normalizeHotkeyOverrides,
  resetHotkeyBinding,
  setHotkeyBindings,
  type HotkeyAction,
  type HotkeyArea,
  type HotkeyOverrides,
  confirmDialog,
} from "../../frame";
import { Section, type SectionProps } from "./GeneralSections";
import { assignCaptured, matchesSearch, shownKeys, unboundCount } from "./hotkeysModel";

interface Capture {
  id: string;
  pos: number;
}

type Save = (next: HotkeyOverrides) => void;

function AreaFilters({ chosen, overrides, onPick }: { chosen: HotkeyArea | "all"; overrides: HotkeyOverrides; onPick: (a: HotkeyArea | "all") => void }) {
  return (
    <div className="qs-choice qs-hk__areas" role="group">
      <button type="button" className="qs-choice__btn" data-hk-area="all" aria-pressed={chosen === "all"} onClick={() => onPick("all")}>
        {t("hk.cats.all")}
      </button>
      {HOTKEY_AREAS.map((area) => {
        const unbound = unboundCount(area, overrides);
        return (
          <button
            key={area}
            type="button"
            className="qs-choice__btn"
            data-hk-area={area}
            aria-pressed={chosen === area}
            title={unbound > 0 ? t("hk.cats.empty_n", { v0: unbound }) : undefined}
            onClick={() => onPick(area)}
          >
            {t(AREA_TITLE_KEYS[area])} <span className="qs-hk__count">{actionsOfArea(area).length}</span>
            {unbound > 0 ? <span className="qs-hk__dot" data-hk-unbound-dot="" /> : null}
          </button>
        );
      })}
    </div>
  );
}

const PRESETS = {
  canvas: { label: "hk.canvas_preset", picks: [["figma", "Figma"], ["blender", "Blender"]], now: canvasKeyScheme, apply: applyCanvasKeyScheme },
  edit: { label: "hk.edit_preset", picks: [["davinci", "DaVinci Resolve"], ["premiere", "Premiere Pro"]], now: editKeyScheme, apply: applyEditKeyScheme },
} as const;

function KeySetPicker({ area, overrides, save }: { area: "canvas" | "edit"; overrides: HotkeyOverrides; save: Save }) {
  const preset = PRESETS[area];
  const now: string = preset.now(overrides);
  const apply = preset.apply as (scheme: string, o: HotkeyOverrides) => HotkeyOverrides;
  return (
    <div className="qs-hk__preset" data-hk-preset={area}>
      <span>{t(preset.label)}</span>
      <div className="qs-choice" role="group">
        {preset.picks.map(([id, label]) => (
          <button key={id} type="button" className="qs-choice__btn" data-hk-preset-pick={id} aria-pressed={now === id} onClick={() => save(apply(id, overrides))}>
            {label}
          </button>
        ))}
      </div>
      {now === "custom" ? <span className="qs-hk__custom" data-hk-preset-custom="">{t("hk.canvas_preset_custom")}</span> : null}
    </div>
  );
}

interface RowProps {
  action: HotkeyAction;
  overrides: HotkeyOverrides;
  capture: Capture | null;
  mac: boolean;
  onCapture: (c: Capture) => void;
  save: Save;
}

function HotkeyRow({ action, overrides, capture, mac, onCapture, save }: RowProps) {
  const keys = hotkeyBindings(action.id, overrides);
  const waiting = (pos: number) => capture?.id === action.id && capture.pos === pos;
  const unbound = !action.fixed && keys.length === 0;
  return (
    <div className="qs-hk__row" data-hotkey={action.id} data-hk-unbound={unbound ? "" : undefined}>
      <span className="qs-hk__label">{t(actionLabelKey(action.id))}</span>
      <span className="qs-hk__keys">
        {action.fixed ? (
          <span className="qs-hk__fixed" title={t("hk.fixed")}>
            {shownKeys(action, overrides, mac).join(" / ")}
          </span>
        ) : (
          <>
            {keys.map((combo, i) => (
              <span key={`${i}:${combo}`} className="qs-hk__key">
                <button type="button" data-hk-key={i} onClick={() => onCapture({ id: action.id, pos: i })}>
                  {waiting(i) ? t("hk.press") : formatCombo(combo, mac)}
                </button>
                <button
                  type="button"
                  className="qs-hk__remove"
                  data-hk-remove={i}
                  title={t("hk.remove")}
                  onClick={() => save(setHotkeyBindings(overrides, action.id, keys.filter((_, j) => j !== i)))}
                >
                  ×
                </button>
              </span>
            ))}
            <button type="button" className="qs-hk__add" data-hk-add="" onClick={() => onCapture({ id: action.id, pos: keys.length })}>
              {waiting(keys.length) ? t("hk.press") : keys.length === 0 ? t("hk.none") : t("hk.add")}
            </button>
            {isOverridden(action.id, overrides) ? (
              <button type="button" className="qs-hk__reset" data-hk-reset="" onClick={() => save(resetHotkeyBinding(overrides, action.id))}>
                {t("hk.reset")}
              </button>
            ) : null}
          </>
        )}
      </span>
    </div>
  );
}

interface AreaProps extends Omit<RowProps, "action"> {
  area: HotkeyArea;
  query: string;
  titled: boolean;
}

function AreaBlock({ area, query, titled, ...row }: AreaProps) {
  const boxes = cheatGroups(area)
    .map((g) => ({ g, actions: g.actions.filter((x) => matchesSearch(x, query, row.overrides, row.mac)) }))
    .filter((b) => b.actions.length > 0);
  if (boxes.length === 0) return null;
  const searching = query.trim() !== "";
  return (
    <div className="qs-hk__area" data-hk-block={area}>
      {titled ? <h4 className="qs-hk__area-title">{t(AREA_TITLE_KEYS[area])}</h4> : null}
      {!searching && (area === "canvas" || area === "edit") ? <KeySetPicker area={area} overrides={row.overrides} save={row.save} /> : null}
      {boxes.map(({ g, actions }) => (
        <div key={g.id} className="qs-hk__cat" data-hk-cat={`${area}.${g.id}`}>
          <div className="qs-hk__cat-title">{t(g.titleKey)}</div>
          {actions.map((x) => (
            <HotkeyRow key={x.id} action={x} {...row} />
          ))}
        </div>
      ))}
    </div>
  );
}

/** Takes the next key press anywhere, ahead of the window's own keys. */
function useCapture(capture: Capture | null, onDone: () => void, onCombo: (c: Capture, combo: string) => void): void {
  const latest = useRef({ onDone, onCombo });
  latest.current = { onDone, onCombo };
  useEffect(() => {
    if (!capture) return undefined;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Escape") {
        latest.current.onDone();
        return;
      }
      const combo = comboFromEvent(e);
      if (combo === null) return;
      latest.current.onDone();
      latest.current.onCombo(capture, combo);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [capture]);
}

export function HotkeysSection({ settings, onChange }: SectionProps) {
  useLanguage();
  const mac = isMac();
  const overrides = normalizeHotkeyOverrides(settings.hotkeys);
  const [area, setArea] = useState<HotkeyArea | "all">("all");
  const [query, setQuery] = useState("");
  const [capture, setCapture] = useState<Capture | null>(null);
  // The clash question is answered later; store over the settings of that moment.
  const latest = useRef<{ settings: Rec; onChange: (s: Rec) => void }>({ settings, onChange });
  latest.current = { settings, onChange };
  const save: Save = (next) => latest.current.onChange({ ...latest.current.settings, hotkeys: next });

  useCapture(
    capture,
    () => setCapture(null),
    (c, combo) => {
      const before = normalizeHotkeyOverrides(latest.current.settings.hotkeys);
      void assignCaptured(before, c.id, c.pos, combo, (q) => confirmDialog({ ...q, tone: "accent" }), mac).then((next) => {
        if (next) save(next);
      });
    },
  );

  const searching = query.trim() !== "";
  const shown = searching || area === "all" ? HOTKEY_AREAS : [area];
  const row = { overrides, capture, mac, onCapture: setCapture, save };
  return (
    <Section id="hotkeys" title={t("set.tab.hotkeys")} hint={t("hk.intro")}>
      <div className="qs-hk__bar">
        <input
          type="search"
          className="qs-hk__search"
          data-hk-search=""
          placeholder={t("hk.search")}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {Object.keys(overrides).length > 0 ? (
          <button type="button" data-hk-reset-all="" onClick={() => save({})}>
            {t("hk.reset_all")}
          </button>
        ) : null}
      </div>
      <AreaFilters
        chosen={area}
        overrides={overrides}
        onPick={(a) => {
          setArea(a);
          setQuery("");
        }}
      />
      {shown.map((a) => (
        <AreaBlock key={a} area={a} query={query} titled={searching || area === "all"} {...row} />
      ))}
    </Section>
  );
}
