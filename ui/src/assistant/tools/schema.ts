// The argument schemas of the tools, written short, and the tool record
// whose texts follow its name. Descriptions are text keys, looked up when
// the tool is offered, so the model reads them in the interface's language.
import { t } from "../../core/texts";
import type { ToolDef } from "../tools";

export type Prop = { type: string; description?: string; enum?: string[] };
type Props = Record<string, Prop | Record<string, unknown>>;

export const s = (description?: string): Prop => (description ? { type: "string", description } : { type: "string" });
export const n = (description?: string): Prop => (description ? { type: "number", description } : { type: "number" });
export const b = (description?: string): Prop => (description ? { type: "boolean", description } : { type: "boolean" });

const translated = (props: Props): Props =>
  Object.fromEntries(Object.entries(props).map(([k, p]) => [k, typeof p.description === "string" ? { ...p, description: t(p.description) } : p]));

export function schema(properties: Props, required: string[] = []) {
  return { type: "object", properties: translated(properties), ...(required.length ? { required } : {}) };
}

type Texts = { [K in "group" | "title" | "description" | "parameters" | "whenOff"]?: () => ToolDef[K] };

/** The tool with the named fields read afresh on every use. */
export function liveTexts(tool: ToolDef, texts: Texts): ToolDef {
  for (const [key, get] of Object.entries(texts)) Object.defineProperty(tool, key, { get, enumerable: true, configurable: true });
  return tool;
}

/** A tool whose title and description are the texts "tool.<name>.title" and "tool.<name>.desc". */
export function namedTool(
  groupKey: string,
  name: string,
  required: string[],
  props: Props,
  run: (args: Record<string, unknown>) => unknown,
  more: Partial<ToolDef> & { whenOffKeys?: [string, string] } = {},
): ToolDef {
  const { whenOffKeys, ...rest } = more;
  const tool: ToolDef = { name, description: "", run, ...rest };
  return liveTexts(tool, {
    group: () => t(groupKey),
    title: () => t(`tool.${name}.title`),
    description: () => t(`tool.${name}.desc`),
    parameters: () => schema(props, required),
    ...(whenOffKeys ? { whenOff: () => ({ what: t(whenOffKeys[0]), need: t(whenOffKeys[1]) }) } : {}),
  });
}
