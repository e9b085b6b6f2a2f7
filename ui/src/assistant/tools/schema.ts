// The argument schemas of the tools, written short.
export type Prop = { type: string; description?: string; enum?: string[] };

export const s = (description?: string): Prop => (description ? { type: "string", description } : { type: "string" });
export const n = (description?: string): Prop => (description ? { type: "number", description } : { type: "number" });
export const b = (description?: string): Prop => (description ? { type: "boolean", description } : { type: "boolean" });

export function schema(properties: Record<string, Prop | Record<string, unknown>>, required: string[] = []) {
  return { type: "object", properties, ...(required.length ? { required } : {}) };
}
