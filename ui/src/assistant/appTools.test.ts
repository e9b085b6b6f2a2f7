import { describe, expect, it } from "vitest";
import { appToolsReady, enableAppTools } from "./appTools";
import { registeredTools } from "./tools";

const names = () => registeredTools().map((tool) => tool.name);

describe("the program's tools", () => {
  it("register only once asked for, once however often asked, and not at all once switched off", async () => {
    await appToolsReady();
    expect(names()).toEqual([]);
    const off = enableAppTools(null);
    expect(names()).toEqual([]);
    await Promise.all([appToolsReady(), appToolsReady()]);
    const listed = names();
    expect(listed.length).toBeGreaterThan(5);
    expect(new Set(listed).size).toBe(listed.length);
    off();
    expect(names()).toEqual([]);
    await appToolsReady();
    expect(names()).toEqual([]);
  });
});
