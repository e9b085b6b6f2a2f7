// The argument schemas of the tools, written short, and the tool record
// whose texts follow its name.
import { t } from "../../core/texts";
import type { ToolDef } from "../tools";

export type Prop = { type: string; description?: string; enum?: string[] };

export const s = (description?: string): Prop => (description ? { type: "string", description } : { type: "string" });
export const n = (description?: string): Prop => (description ? { type: "number", description } : { type: "number" });
export const b = (description?: string): Prop => (description ? { type: "boolean", description } : { type: "boolean" });

export function schema(properties: Record<string, Prop | Record<string, unknown>>, required: string[] = []) {
  return { type: "object", properties, ...(required.length ? { required } : {}) };
}

/** A tool whose title and description are the texts "tool.<name>.title" and "tool.<name>.desc". */
export function namedTool(
  group: string,
  name: string,
  required: string[],
  props: Record<string, Prop | Record<string, unknown>>,
  run: (args: Record<string, unknown>) => unknown,
  more: Partial<ToolDef> = {},
): ToolDef {
  return { name, group, title: t(`tool.${name}.title`), description: t(`tool.${name}.desc`), parameters: schema(props, required), run, ...more };
}
