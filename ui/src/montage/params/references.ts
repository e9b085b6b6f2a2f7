// The reference texts the pick whip writes into an expression: to a layer,
// to a transform member, or to an effect's property.
import type { TimelineClip } from "../clip";
import { montageSource, type Composition } from "../composition";
import { controlFieldLabel, controlTitle, pointPropertyLabel } from "./exprcontrols";
import { paramFieldSource } from "./fields";
import { parsePseudo } from "./params";
import { MEMBER_OF_ROW } from "./expr/env";

/** `thisComp.layer("name")` when the name is unique in the composition, else by index. */
export function layerReferenceText(comp: Composition | undefined, clip: TimelineClip): string {
  const src = montageSource();
  const order = comp ? src.layerOrder(comp) : [clip];
  const name = src.displayName(clip);
  const unique = order.filter((c) => src.displayName(c) === name).length <= 1;
  if (unique) return `thisComp.layer(${JSON.stringify(name)})`;
  return `thisComp.layer(${order.findIndex((c) => c.id === clip.id) + 1})`;
}

const effectDisplayName = (fx: Record<string, unknown>) => controlTitle(String(fx.type ?? "")) ?? paramFieldSource().effectName(fx);

function effectReference(to: TimelineClip, param: string): string | undefined {
  const ref = parsePseudo(param.replace(/\.(r|g|b)$/, ""));
  if (!ref || ref.owner !== "fx") return undefined;
  const list = to.effects ?? [];
  const i = list.findIndex((e) => e?.id === ref.ownerId);
  const fx = list[i];
  if (!fx) return undefined;
  const type = String(fx.type ?? "");
  const name = effectDisplayName(fx);
  const twin = list.some((e, k) => k !== i && e && effectDisplayName(e) === name);
  const e = twin ? String(i + 1) : JSON.stringify(name);
  const spec = paramFieldSource().effectFields(fx)?.[ref.field];
  if (!spec) return undefined;
  const label = type === "xpoint" ? pointPropertyLabel() : (controlFieldLabel(type, ref.field) ?? spec.label ?? ref.field);
  return `effect(${e})(${JSON.stringify(label)})`;
}

/** The reference from an expression of one clip to a parameter (row) of another, or nothing. */
export function referenceText(from: TimelineClip, to: TimelineClip, param: string, comp: Composition | undefined): string | undefined {
  const prefix = from.id === to.id ? "" : `${layerReferenceText(comp, to)}.`;
  const member = MEMBER_OF_ROW[param];
  if (member) return `${prefix}transform.${member}`;
  const fx = effectReference(to, param);
  return fx ? prefix + fx : undefined;
}

/** What the pick whip drops on: a property row, or a layer row. */
export type PickTarget = { kind: "prop"; clipId: string; param: string } | { kind: "layer"; clipId: string };

/** The text the pick whip writes for a drop; nothing on the row itself or on a property without a reference. */
export function pickWhipText(from: TimelineClip, row: string, target: PickTarget, comp: Composition | undefined): string | undefined {
  const to = target.clipId === from.id ? from : comp?.clips.find((c) => c.id === target.clipId);
  if (!to) return undefined;
  if (target.kind === "layer") return layerReferenceText(comp, to);
  if (to.id === from.id && target.param === row) return undefined;
  return referenceText(from, to, target.param, comp);
}
