// The chips above the chat: the answer model (a menu when there is a
// choice, else the settings) and the tone.
import { autoUpdate, flip, FloatingPortal, offset, shift, size, useFloating } from "@floating-ui/react";
import { Fragment, useState } from "react";
import { t } from "../../core/texts";
import { patchChat, updateAssistant, type AssistantSection } from "../chats";
import { groupOf, listedModels, type ChatModel } from "../models";
import type { Tone } from "../prompt";
import { setSetting } from "./setup";

export function payWord(m: ChatModel): string {
  if (m.kind === "local") return t("panel.pay_local");
  return m.pays === "nano" ? t("panel.pay_free") : "QNT";
}

/** Sets the open chat's model, or the section's when no chat is open. */
export function chooseModel(id: string): void {
  updateAssistant((s: AssistantSection) => (s.openId && s.chats.some((c) => c.id === s.openId) ? patchChat(s, s.openId, { model: id }) : { ...s, model: id }));
}

export function ModelPicker({ model, list, onSettings, onPick = chooseModel }: { model: ChatModel | null; list: readonly ChatModel[]; onSettings?: () => void; onPick?: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  const label = model ? model.short || model.label : t("ai.mode.no_model");
  const many = list.length > 1;
  // Floated out to the page: inside a scrolling dialog an attached menu is clipped.
  const { refs, floatingStyles } = useFloating({
    open,
    placement: "bottom-start",
    strategy: "fixed",
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(4),
      flip({ padding: 8 }),
      shift({ padding: 8 }),
      size({ padding: 8, apply: ({ availableHeight, elements }) => void (elements.floating.style.maxHeight = `${Math.max(120, availableHeight)}px`) }),
    ],
  });
  return (
    <span className="qn-chip-wrap">
      <button
        ref={refs.setReference}
        type="button"
        className="qn-chip"
        data-model-chip={model?.id ?? ""}
        title={many ? t("panel.model_tip") : t("panel.model_settings_tip", { v0: label })}
        onClick={() => (many ? setOpen(!open) : onSettings?.())}
      >
        {label} ▾
      </button>
      {open && (
        <FloatingPortal>
          <div
            ref={refs.setFloating}
            className="qn-as-menu qn-as-menu--float"
            style={floatingStyles}
            role="menu"
            data-model-menu
            onMouseLeave={() => setOpen(false)}
          >
            {listedModels(list).map((m, i, all) => {
              const group = groupOf(m);
              const head = group && (i === 0 || groupOf(all[i - 1]!)?.key !== group.key);
              return (
                <Fragment key={m.id}>
                  {head && (
                    <div className="qn-as-menu-head" title={group.note} data-model-group={group.key}>
                      {group.label}
                    </div>
                  )}
                  <button
                    type="button"
                    role="menuitemradio"
                    aria-checked={m.id === model?.id}
                    data-model-option={m.id}
                    onClick={() => {
                      onPick(m.id);
                      setOpen(false);
                    }}
                  >
                    <span>{m.id === model?.id ? "✓ " : ""}{m.label}</span>
                    <span className="qn-dim">{payWord(m)}</span>
                  </button>
                </Fragment>
              );
            })}
          </div>
        </FloatingPortal>
      )}
    </span>
  );
}

export function ToneChip({ tone }: { tone: Tone }) {
  const other: Tone = tone === "snarky" ? "standard" : "snarky";
  const tip = t("panel.tone_tip", { v0: t(`tone.${tone}`), v1: t(`tone.${tone}.sub`), v2: t(`tone.${other}`).toLowerCase() });
  return (
    <button
      type="button"
      className="qn-chip"
      data-hot={tone === "snarky" ? "" : undefined}
      title={tip}
      onClick={() => setSetting("assistantTone", other)}
    >
      {t(`tone.${tone}`)}
    </button>
  );
}
