// The composition-mode preview panel: the frame and play buttons, loop, the
// viewer's quality and what playback shows.
import { useEffect, useState } from "react";
import { translate, useLanguage } from "../../../core/texts";
import { hotkeyLabel } from "../../../frame";
import { chooseQuality, QUALITIES, type Quality } from "../../../media/viewer/options";
import { playKey } from "../../../media/viewer/transport";
import type { EditorPage } from "../../editorPages";
import { usePage } from "../../usePage";
import { setPlayState, updateViewer, useViewerState } from "../../viewer/viewerState";
import type { PlayheadMove } from "../playhead";
import { movePlayhead } from "../aeCommands";
import { togglePreview, usePreviewPrefs, type PreviewSwitch } from "./previewPrefs";
import "./panels.css";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.ae.preview.${key}` as never, params);

const STEPS: [PlayheadMove, string, string][] = [
  ["start", "first", "⇤"],
  ["prev", "prev", "◁"],
];
const AFTER: [PlayheadMove, string, string][] = [
  ["next", "next", "▷"],
  ["end", "last", "⇥"],
];

export function PreviewPanel({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const viewer = useViewerState(page.key);
  const prefs = usePreviewPrefs();
  const [menu, setMenu] = useState<"show" | "quality" | null>(null);
  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    window.addEventListener("pointerdown", close);
    return () => window.removeEventListener("pointerdown", close);
  }, [menu]);
  const go = (how: PlayheadMove) => movePlayhead(page, how);
  const step = ([how, key, sign]: [PlayheadMove, string, string]) => (
    <button key={key} type="button" className="qn-aep__btn" title={tx(key)} aria-label={tx(key)} data-preview={key} onClick={() => go(how)}>
      {sign}
    </button>
  );
  const playKeys = [hotkeyLabel("edit.play"), hotkeyLabel("ae.previewPlay")].filter(Boolean).join(", ");
  const view = viewer.options;
  const q = view.adaptive ? translate("viewer.q_auto") : translate(`viewer.q_${view.quality}`);
  const check = (k: PreviewSwitch) => (
    <button key={k} type="button" role="menuitemcheckbox" aria-checked={prefs[k]} className="qn-menu__item" data-preview-show={k} onClick={() => togglePreview(k)}>
      <span className="qn-aemenu__check">{prefs[k] ? "✓" : ""}</span>
      <span className="qn-menu__label">{tx(k)}</span>
    </button>
  );
  return (
    <div className="qn-aep" data-ae-preview>
      <div className="qn-aep__row">
        {STEPS.map(step)}
        <button
          type="button"
          className="qn-aep__btn qn-aep__play"
          title={`${tx("play")} (${playKeys})`}
          aria-label={tx("play")}
          data-preview="play"
          data-playing={viewer.play.playing ? "1" : "0"}
          onClick={() => setPlayState(page, playKey(viewer.play))}
        >
          {viewer.play.playing ? "❚❚" : "▶"}
        </button>
        {AFTER.map(step)}
      </div>
      <div className="qn-aep__row">
        <button type="button" className={`qn-aep__chip${prefs.loop ? " qn-aep__chip--on" : ""}`} aria-pressed={prefs.loop} data-preview-loop onClick={() => togglePreview("loop")}>
          {tx("loop")}
        </button>
        <span className="qn-aep__menuwrap" onPointerDown={(e) => e.stopPropagation()}>
          <button type="button" className="qn-aep__chip" title={translate("ed.btn_res")} data-quality={view.adaptive ? "auto" : view.quality} onClick={() => setMenu(menu === "quality" ? null : "quality")}>
            {q}
          </button>
          {menu === "quality" && (
            <span className="qn-menu qn-aep__menu" role="menu">
              {(["auto", ...QUALITIES] as (Quality | "auto")[]).map((k) => (
                <button key={k} type="button" role="menuitem" className="qn-menu__item" data-quality-pick={k} onClick={() => (updateViewer(page.key, { options: chooseQuality(view, k) }), setMenu(null))}>
                  {translate(`viewer.q_${k}`)}
                </button>
              ))}
            </span>
          )}
        </span>
        <span className="qn-aep__menuwrap" onPointerDown={(e) => e.stopPropagation()}>
          <button type="button" className="qn-aep__chip" title={tx("show_tip")} data-preview-menu onClick={() => setMenu(menu === "show" ? null : "show")}>
            {tx("show")}
          </button>
          {menu === "show" && (
            <span className="qn-menu qn-aep__menu" role="menu">
              {(["video", "audio", "overlays"] as const).map(check)}
              <div className="qn-menu__sep" role="separator" />
              <button type="button" role="menuitem" className="qn-menu__item" data-preview-full onClick={() => (updateViewer(page.key, { cinema: true }), setMenu(null))}>
                <span className="qn-aemenu__check" />
                <span className="qn-menu__label">{tx("full")}</span>
              </button>
            </span>
          )}
        </span>
      </div>
    </div>
  );
}
