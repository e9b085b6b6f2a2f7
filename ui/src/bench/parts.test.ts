import { beforeEach, describe, expect, it, vi } from "vitest";

const files = new Map<string, string[]>();
vi.mock("../core/native/shell", () => ({
  machineApi: {
    benchWrite: async (name: string, text: string) => {
      files.set(name, [...(files.get(name) ?? []), text]);
      return `/out/${name}`;
    },
  },
}));

const { partRunner } = await import("./parts");

describe("part runner", () => {
  beforeEach(() => files.clear());

  it("records a failing part's error, runs the next and rewrites the report after each", async () => {
    const runner = partRunner("real-report.json", { parts: {}, errors: [] }, (name) => name !== "real:skipped");
    await runner.run("real:a", async () => ({ ms: 1 }));
    await runner.run("real:b", async () => {
      throw new Error("сломалось");
    });
    await runner.run("real:skipped", async () => ({ never: true }));
    await runner.run("real:c", async (store) => {
      await store([1]);
      return [1, 2];
    });
    const writes = files.get("real-report.json")!.map((t) => JSON.parse(t));
    expect(writes.map((w) => Object.keys(w.parts))).toEqual([["real:a"], ["real:a"], ["real:a", "real:c"], ["real:a", "real:c"]]);
    expect(writes[2].parts["real:c"]).toEqual([1]);
    const last = writes[writes.length - 1];
    expect(last.parts).toEqual({ "real:a": { ms: 1 }, "real:c": [1, 2] });
    expect(last.errors).toHaveLength(1);
    expect(last.errors[0].name).toBe("real:b");
    expect(last.errors[0].error).toContain("сломалось");
  });

  it("keeps the message of an error whose stack leaves it out, as WebKit's do", async () => {
    const { errorText } = await import("./io");
    const webkit = Object.assign(new Error("нет движка"), { stack: "run@qn://localhost/assets/gpu03.js:1:80" });
    expect(errorText(webkit)).toBe("нет движка\nrun@qn://localhost/assets/gpu03.js:1:80");
    const v8 = Object.assign(new Error("нет движка"), { stack: "Error: нет движка\n    at run" });
    expect(errorText(v8)).toBe("Error: нет движка\n    at run");
    expect(errorText(Object.assign(new Error("без стека"), { stack: "" }))).toBe("без стека");
  });

  it("goes on when a write of the report fails", async () => {
    const shell = await import("../core/native/shell");
    vi.spyOn(shell.machineApi, "benchWrite").mockRejectedValue(new Error("стенд выключен"));
    const runner = partRunner("x.json", { parts: {}, errors: [] }, () => true);
    await runner.run("a", async () => 1);
    await runner.run("b", async () => 2);
    expect(runner.report.parts).toEqual({ a: 1, b: 2 });
  });
});
