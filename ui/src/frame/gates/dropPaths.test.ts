import { describe, expect, it } from "vitest";
import type { EventHandler } from "../../core/bridge";
import { requestDropPaths, requestUriDropPaths } from "./dropPaths";

// A host that answers every request with the given paths, and the names it was asked for.
function host(paths: unknown) {
  const asked: string[][] = [];
  let handler: EventHandler<unknown> | null = null;
  const deps = {
    waitMs: 200,
    listen: async <T,>(_name: string, h: EventHandler<T>) => {
      handler = h as EventHandler<unknown>;
      return () => undefined;
    },
    post: (m: { message: string; files: string[] }) => {
      asked.push(m.files);
      handler?.({ event: "qn-drop-paths", id: 0, payload: { id: m.message.slice("qn-drop-paths:".length), paths } } as never);
    },
  };
  return { deps, asked };
}

describe("asking the host for dropped paths", () => {
  it("takes the files' paths only when every one came, and a URI drop's paths whatever their number", async () => {
    const two = host(["/d/a.png", "/d/b.png"]);
    expect(await requestDropPaths(["a.png", "b.png"], two.deps)).toEqual(["/d/a.png", "/d/b.png"]);
    expect(await requestDropPaths(["a.png"], two.deps)).toBeNull();
    expect(await requestUriDropPaths(two.deps)).toEqual(["/d/a.png", "/d/b.png"]);
    expect(two.asked.at(-1)).toEqual([]);
    expect(await requestUriDropPaths(host([]).deps)).toBeNull();
  });
});
