// The graph's toolbar and the animation area's mode switch. The panel state
// they show (shown properties, graph type, snapping) belongs to the
// timeline; the key actions run on the selection through the host.
import { useState } from "react";
import { t } from "../../../core/texts";
import type { KeyAction } from "../../../montage/params/graphs";
import "./graph.css";

export type ShownProps = "sel" | "anim";
export type GraphType = "auto" | "value" | "speed";
export type AnimMode = "keys" | "value" | "speed";
export type ToolbarAction = KeyAction;

export interface GraphToolbarProps {
  shown: ShownProps;
  type: GraphType;
  snapping: boolean;
  hasSelection: boolean;
  /** The value range is fixed by a zoom or pan. */
  fixedRange: boolean;
  /** Position can be split into X and Y on the shown clips. */
  canSplit: boolean;
  onShown(shown: ShownProps): void;
  onType(type: GraphType): void;
  onSnapping(on: boolean): void;
  onFitAll(): void;
  onFitSelected(): void;
  onAutoRange(): void;
  onSplit(): void;
  onAction(action: ToolbarAction): void;
}

function Menu<T extends string>({ label, tip, items, current, onPick }: { label: string; tip: string; items: readonly [T, string][]; current: T; onPick(v: T): void }) {
  const [open, setOpen] = useState(false);
  return (
    <span className="qn-graphbar-menu">
      <button type="button" title={tip} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        {label} ▾
      </button>
      {open ? (
        <span role="menu" className="qn-graphbar-list">
          {items.map(([v, text]) => (
            <button
              key={v}
              type="button"
              role="menuitemradio"
              aria-checked={current === v}
              onClick={() => {
                setOpen(false);
                onPick(v);
              }}
            >
              {text}
            </button>
          ))}
        </span>
      ) : null}
    </span>
  );
}

const TYPE_LABEL: Record<GraphType, string> = { auto: "graph.tb.type_auto", value: "graph.mode.value", speed: "graph.mode.speed" };

const ACTIONS: readonly [ToolbarAction, string, string][] = [
  ["hold", "graph.tb.hold", "graph.tb.hold"],
  ["lin", "graph.tb.linear", "graph.tb.linear"],
  ["auto", "graph.tb.auto", "graph.tb.auto"],
  ["ease", "graph.tb.ease", "graph.tb.ease"],
  ["easeIn", "graph.tb.ease_in", "graph.tb.ease_in_tip"],
  ["easeOut", "graph.tb.ease_out", "graph.tb.ease_out_tip"],
];

export function GraphToolbar(p: GraphToolbarProps) {
  return (
    <div className="qn-graphbar" role="toolbar">
      <Menu
        label={t("graph.tb.props")}
        tip={t("graph.tb.props_tip")}
        current={p.shown}
        onPick={p.onShown}
        items={[
          ["sel", t("graph.tb.props_sel")],
          ["anim", t("graph.tb.props_anim")],
        ]}
      />
      <Menu
        label={t(TYPE_LABEL[p.type])}
        tip={t("graph.tb.type_tip")}
        current={p.type}
        onPick={p.onType}
        items={[
          ["auto", t("graph.tb.type_auto")],
          ["value", t("graph.tb.type_value")],
          ["speed", t("graph.tb.type_speed")],
        ]}
      />
      <button type="button" title={t("graph.tb.fit_tip")} onClick={p.onFitAll}>
        {t("graph.tb.fit")}
      </button>
      {p.fixedRange ? (
        <button type="button" onClick={p.onAutoRange}>
          {t("graph.tb.axis")}
        </button>
      ) : null}
      <button type="button" title={t("graph.tb.snap")} aria-pressed={p.snapping} onClick={() => p.onSnapping(!p.snapping)}>
        {t("graph.tb.snap")}
      </button>
      {p.hasSelection ? (
        <button type="button" title={t("graph.tb.fit_sel_tip")} onClick={p.onFitSelected}>
          {t("graph.tb.fit_sel")}
        </button>
      ) : null}
      {p.canSplit ? (
        <button type="button" title={t("graph.tb.split")} onClick={p.onSplit}>
          {t("graph.tb.split")}
        </button>
      ) : null}
      {p.hasSelection
        ? ACTIONS.map(([action, label, tip]) => (
            <button key={action} type="button" title={t(tip)} onClick={() => p.onAction(action)}>
              {t(label)}
            </button>
          ))
        : null}
    </div>
  );
}

const MODES: readonly [AnimMode, string, string][] = [
  ["keys", "graph.mode.keys", "graph.mode.keys_tip"],
  ["value", "graph.mode.value", "graph.mode.value_tip"],
  ["speed", "graph.mode.speed", "graph.mode.speed_tip"],
];

/** The command each mode is switched by. */
export const MODE_COMMANDS: Readonly<Record<AnimMode, string>> = { keys: "edit.graphKeys", value: "edit.graphValue", speed: "edit.graphSpeed" };

export function AnimModeSwitch({ mode, onMode }: { mode: AnimMode; onMode(mode: AnimMode): void }) {
  return (
    <span className="qn-animmode" role="radiogroup">
      {MODES.map(([m, label, tip]) => (
        <button key={m} type="button" role="radio" aria-checked={mode === m} title={t(tip)} onClick={() => onMode(m)}>
          {t(label)}
        </button>
      ))}
    </span>
  );
}

/** What the graph shows with no rows: the animated properties to pick from, or that there are none. */
export function GraphEmpty({ animated, onPick }: { animated: readonly { id: string; label: string }[]; onPick(id: string): void }) {
  if (animated.length === 0) return <div className="qn-graph-empty">{t("graph.empty.none")}</div>;
  return (
    <div className="qn-graph-empty">
      <span>{t("graph.empty.pick")}</span>
      {animated.map((p) => (
        <button key={p.id} type="button" onClick={() => onPick(p.id)}>
          {p.label}
        </button>
      ))}
    </div>
  );
}
