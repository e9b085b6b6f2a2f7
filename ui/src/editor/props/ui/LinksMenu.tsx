// The "Ссылки" submenu of a parameter's or key's menu, and "Добавить в
// панель": copy the parameter as a reference, paste the buffered one,
// break a link, collect the parameter into a control panel.
import { useEffect, useReducer } from "react";
import { t } from "../../../core/texts";
import type { TimelineClip } from "../../../montage/clip";
import type { Montage } from "../../../montage/composition";
import type { ClipPatch } from "../../../montage/params/clipparams";
import { breakReference, canPasteReference, copyAsReference, coveringLink, linkParts, pasteReference, REF_BUFFER_EVENT, referenceLabel } from "../../../montage/params/links/links";
import { panelMenu, type PanelMenuItem } from "../../../montage/params/links/panels";
import { COMPOSITE_PARAMS, paramDescriptor } from "../../../montage/params/params";
import "./PanelView.css";

export interface LinksMenuProps {
  compId: string;
  clip: TimelineClip;
  param: string;
  montage: Montage | undefined;
  /** A patch of the clip to store (breaking a link). */
  onPatch(patch: ClipPatch): void;
  onAddToPanel(panel: PanelMenuItem): void;
  onClose(): void;
}

function Item({ label, hint, disabled, onClick }: { label: string; hint?: string | undefined; disabled?: boolean; onClick(): void }) {
  return (
    <button type="button" role="menuitem" className="qn-links-item" disabled={disabled} title={hint} onClick={onClick}>
      <span>{label}</span>
      {hint ? <span className="qn-links-hint">{hint}</span> : null}
    </button>
  );
}

export function LinksMenu({ compId, clip, param, montage, onPatch, onAddToPanel, onClose }: LinksMenuProps) {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    window.addEventListener(REF_BUFFER_EVENT, bump);
    return () => window.removeEventListener(REF_BUFFER_EVENT, bump);
  }, []);
  const copies = COMPOSITE_PARAMS[param] ? [param, ...linkParts(clip, param)] : [param];
  const check = canPasteReference(compId, clip, param);
  const linked = coveringLink(clip, param) !== undefined;
  const panels = panelMenu(montage);
  const done = (f: () => void) => () => {
    f();
    onClose();
  };
  return (
    <div className="qn-links" role="menu">
      <div className="qn-links-title">
        {t("links.menu")}
        {linked ? <span className="qn-links-hint">{t("links.linked")}</span> : null}
      </div>
      {copies.map((p) => (
        <Item
          key={p}
          label={copies.length > 1 ? `${t("links.copy")} — ${p === param ? referenceLabel(clip, p) : (paramDescriptor(clip, p)?.label ?? p)}` : t("links.copy")}
          onClick={done(() => copyAsReference(compId, clip, p))}
        />
      ))}
      <Item label={t("links.paste")} disabled={!check.ok} hint={check.ok ? undefined : check.why} onClick={done(() => pasteReference(compId, clip, param))} />
      {linked ? (
        <>
          <Item
            label={t("links.break")}
            onClick={done(() => {
              const patch = breakReference(compId, clip, param);
              if (patch) onPatch(patch);
            })}
          />
          <div className="qn-links-note">{t("links.break_note").replace(/\s*\n\s*/g, " ")}</div>
        </>
      ) : null}
      <div className="qn-links-title">{t("links.add_to_panel")}</div>
      {panels.disabled ? <Item label={t("links.add_to_panel")} disabled hint={panels.disabled} onClick={() => undefined} /> : null}
      {panels.items.map((p) => (
        <Item key={p.clipId} label={p.label} hint={p.hint} onClick={done(() => onAddToPanel(p))} />
      ))}
    </div>
  );
}
