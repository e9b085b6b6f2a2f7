// The tools of the outside MCP server named in the assistant's settings:
// probed at the start of each turn and offered under the "blender_" prefix.
// What they answer goes to the model as a tool's output and nothing more;
// it also counts as outside text in the turn.
import { mcpApi, type McpProbe } from "../../core/native/assistantTools";
import { messageOf } from "../../core/native/errors";
import { t } from "../../core/texts";
import type { AssistantSection } from "../chats";
import type { ToolDef } from "../tools";
import { markOutside } from "./turnState";

export const NAME_CHARS = 48;
export const DESC_CHARS = 600;
const PREFIX = "blender_";

type Declared = McpProbe["tools"][number];
export type McpCall = (name: string, args: Record<string, unknown>) => Promise<string>;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The server's tools as the model is offered them; `taken` names stay with the built-in tools. */
export function mcpTools(declared: readonly Declared[], call: McpCall, taken: ReadonlySet<string> = new Set()): ToolDef[] {
  const out: ToolDef[] = [];
  for (const d of declared) {
    if (typeof d?.name !== "string" || d.name === "") continue;
    const name = PREFIX + d.name.slice(0, NAME_CHARS);
    if (taken.has(name) || out.some((x) => x.name === name)) continue;
    const description = typeof d.description === "string" && d.description !== "" ? d.description.slice(0, DESC_CHARS) : d.name;
    out.push({
      name,
      group: "Blender",
      title: t("tool.mcp.title"),
      description,
      parameters: isObject(d.inputSchema) ? d.inputSchema : { type: "object", properties: {} },
      external: true,
      run: async (args) => {
        markOutside();
        try {
          return { ok: true, result: await call(d.name, args) };
        } catch (e) {
          return { ok: false, error: messageOf(e) };
        }
      },
    });
  }
  return out;
}

/** This turn's server tools; none when the server is off, has no address or does not answer. */
export async function mcpTurnTools(section: Pick<AssistantSection, "mcp">, taken: ReadonlySet<string>, api: Pick<typeof mcpApi, "probe" | "call"> = mcpApi): Promise<ToolDef[]> {
  const url = section.mcp.url.trim();
  if (!section.mcp.on || url === "") return [];
  let probe: McpProbe;
  try {
    probe = await api.probe(url);
  } catch {
    return [];
  }
  if (!probe?.ok || !Array.isArray(probe.tools)) return [];
  return mcpTools(probe.tools, (name, args) => api.call(url, name, args), taken);
}
