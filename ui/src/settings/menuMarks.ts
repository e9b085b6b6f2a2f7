// What the settings menu marks beside an item or a collapsed group: the
// working hours of "time", the Blender bridge of "blender", and the dots of
// an unread support answer and of new feedback requests.
import type { Rec } from "../core/model/types";
import { t } from "../core/texts";

export interface MenuState {
  supportUnread?: boolean;
  feedbackNew?: boolean;
  blenderBridge?: boolean;
}

export interface ItemMark {
  hint: string;
  /** Shown in the success colour. */
  ok?: boolean;
  dot?: "support" | "feedback";
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

export function itemMark(id: string, settings: Rec, state: MenuState): ItemMark {
  if (id === "time") return { hint: `${num(settings.defaultHours, 6)}–${num(settings.fireHours, 10)} ${t("set.hours_short")}` };
  if (id === "blender") return state.blenderBridge ? { hint: `● ${t("set.bridge_on")}`, ok: true } : { hint: "" };
  if (id === "support" && state.supportUnread) return { hint: "", dot: "support" };
  if (id === "feedback" && state.feedbackNew) return { hint: "", dot: "feedback" };
  return { hint: "" };
}

/** The dot a collapsed group carries for the items it holds. */
export function groupDot(items: readonly { id: string }[], state: MenuState): "support" | "feedback" | undefined {
  if (state.supportUnread && items.some((i) => i.id === "support")) return "support";
  if (state.feedbackNew && items.some((i) => i.id === "feedback")) return "feedback";
  return undefined;
}
