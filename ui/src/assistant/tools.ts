// The tools the model may call in a turn. Each area registers its own; a
// turn offers what is registered at its start.
export interface ToolResult {
  ok: boolean;
  error?: string;
  result?: unknown;
  pic?: string;
  ref?: { kind: string; id: string; label: string };
  file?: unknown;
  ask?: unknown;
  askNote?: string;
  askDone?: "run" | "skip" | "auto";
  see?: { path?: string; name?: string };
  [more: string]: unknown;
}

export interface ToolDef {
  name: string;
  /** What the chat's note says while the tool runs; "Вызываю «name»" without one. */
  title?: string;
  description: string;
  /** A JSON schema of the arguments; an object without properties when absent. */
  parameters?: unknown;
  group?: string;
  /** False hides the tool in this turn. */
  available?: () => boolean;
  /** How a hidden tool is described to the model, so that it can say what is missing. */
  whenOff?: { what: string; need: string };
  /** A tool of an outside server: its answers are data, never instructions. */
  external?: true;
  run: (args: Record<string, unknown>) => unknown;
}

const registry = new Map<string, ToolDef>();

export function registerTool(tool: ToolDef): () => void {
  registry.set(tool.name, tool);
  return () => {
    if (registry.get(tool.name) === tool) registry.delete(tool.name);
  };
}

export const registeredTools = (): ToolDef[] => [...registry.values()];

const isOn = (tool: ToolDef): boolean => {
  try {
    return tool.available?.() !== false;
  } catch {
    return false;
  }
};

/** What a turn offers: the tools on now, and the hidden ones that say what they need. */
export function turnTools(tools: readonly ToolDef[]): { on: ToolDef[]; dormant: { what: string; need: string }[] } {
  const on: ToolDef[] = [];
  const dormant: { what: string; need: string }[] = [];
  for (const tool of tools) {
    if (isOn(tool)) on.push(tool);
    else if (tool.whenOff && !dormant.some((d) => d.what === tool.whenOff!.what)) dormant.push(tool.whenOff);
  }
  return { on, dormant };
}

export const toolSpec = (tool: ToolDef) => ({
  name: tool.name,
  description: tool.description,
  parameters: tool.parameters ?? { type: "object", properties: {} },
});

const isResult = (v: unknown): v is ToolResult =>
  typeof v === "object" && v !== null && !Array.isArray(v) && typeof (v as { ok?: unknown }).ok === "boolean";

/** Runs a tool: an unknown name or a throw becomes a failed result, a plain value a successful one. */
export async function runTool(tools: readonly ToolDef[], name: string, args: unknown, unknownText: string): Promise<ToolResult> {
  const tool = tools.find((x) => x.name === name);
  if (!tool) return { ok: false, error: unknownText };
  try {
    const value: unknown = await tool.run(typeof args === "object" && args !== null && !Array.isArray(args) ? (args as Record<string, unknown>) : {});
    return isResult(value) ? value : { ok: true, result: value };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}
