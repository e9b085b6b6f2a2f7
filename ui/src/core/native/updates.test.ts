// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (e: { payload: unknown }) => void;
const invoke = vi.fn();
const handlers = new Map<string, Handler>();
vi.mock("../bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async (name: string, h: Handler) => {
    handlers.set(name, h);
    return () => handlers.delete(name);
  },
}));

const { updaterApi } = await import("./updates");

beforeEach(() => {
  invoke.mockReset();
  handlers.clear();
});

describe("the self-updater's download", () => {
  it("hears the events of its own call only, and stops listening when the call ends", async () => {
    const seen: unknown[] = [];
    invoke.mockImplementation(async (cmd: string, args: { channel: number }) => {
      expect(cmd).toBe("plugin:updater|download_and_install");
      const name = `updater-download-${args.channel}`;
      handlers.get(name)?.({ payload: { event: "Started", data: { contentLength: 3 } } });
      handlers.get(`updater-download-${args.channel + 1}`)?.({ payload: { event: "Finished" } });
      handlers.get(name)?.({ payload: { event: "Finished" } });
      return null;
    });
    await updaterApi.downloadAndInstall((e) => seen.push(e));
    expect(seen).toEqual([{ event: "Started", data: { contentLength: 3 } }, { event: "Finished" }]);
    expect(handlers.size).toBe(0);
  });

  it("stops listening when the call fails", async () => {
    invoke.mockRejectedValue("The signature verification failed");
    await expect(updaterApi.download(() => {})).rejects.toBe("The signature verification failed");
    expect(handlers.size).toBe(0);
  });
});
