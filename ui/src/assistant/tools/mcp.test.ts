import { describe, expect, it, vi } from "vitest";
import { runTool } from "../tools";
import { mcpTools, mcpTurnTools } from "./mcp";

describe("the MCP server's tools", () => {
  it("prefixes and cuts names and descriptions and keeps the schema", () => {
    const long = "x".repeat(60);
    const schema = { type: "object", properties: { message: { type: "string" } } };
    const tools = mcpTools(
      [
        { name: "echo", description: "d".repeat(700), inputSchema: schema },
        { name: long, inputSchema: "плохо" },
        { name: "" },
      ],
      async () => "",
    );
    expect(tools.map((x) => x.name)).toEqual(["blender_echo", `blender_${"x".repeat(48)}`]);
    expect(tools[0]).toMatchObject({ group: "Blender", title: "Обращаюсь к Blender", parameters: schema, external: true });
    expect(tools[0]!.description).toHaveLength(600);
    expect(tools[1]).toMatchObject({ description: long, parameters: { type: "object", properties: {} } });
  });

  it("does not offer a name a built-in tool holds, and offers list_tasks under the prefix", () => {
    const tools = mcpTools([{ name: "list_tasks" }, { name: "scene" }], async () => "", new Set(["blender_scene", "list_tasks"]));
    expect(tools.map((x) => x.name)).toEqual(["blender_list_tasks"]);
  });

  it("calls the server by its own name and gives its text as data", async () => {
    const call = vi.fn(async () => "Echo: привет");
    const tools = mcpTools([{ name: "echo" }], call);
    expect(await runTool(tools, "blender_echo", { message: "привет" }, "нет")).toEqual({ ok: true, result: "Echo: привет" });
    expect(call).toHaveBeenCalledWith("echo", { message: "привет" });
    const failing = mcpTools([{ name: "echo" }], async () => Promise.reject(new Error("сервер MCP не ответил")));
    expect(await runTool(failing, "blender_echo", {}, "нет")).toEqual({ ok: false, error: "сервер MCP не ответил" });
  });

  it.each([
    [{ url: "http://127.0.0.1:9876", on: false }, 0],
    [{ url: "  ", on: true }, 0],
    [{ url: " http://127.0.0.1:9876 ", on: true }, 1],
  ])("with %j probes %i times", async (mcp, probes) => {
    const api = { probe: vi.fn(async () => ({ ok: true, server: "s", tools: [{ name: "echo" }], error: "" })), call: vi.fn(async () => "ok") };
    const tools = await mcpTurnTools({ mcp }, new Set(), api);
    expect(api.probe).toHaveBeenCalledTimes(probes);
    expect(tools).toHaveLength(probes);
    if (probes) {
      await runTool(tools, "blender_echo", { a: 1 }, "нет");
      expect(api.call).toHaveBeenCalledWith("http://127.0.0.1:9876", "echo", { a: 1 });
    }
  });

  it("offers nothing when the probe fails", async () => {
    const api = { probe: vi.fn(async () => ({ ok: false, server: "", tools: [], error: "нет связи" })), call: vi.fn() };
    expect(await mcpTurnTools({ mcp: { url: "http://x", on: true } }, new Set(), api)).toEqual([]);
  });
});
