import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: string[] = [];
let answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown> = async () => null;
vi.mock("../../core/bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push(cmd);
    return answer(cmd, args);
  },
  listen: () => Promise.resolve(() => undefined),
  isAutomation: () => false,
}));
const { chatGenRunner, pictureModels, refreshGenModels } = await import("./chatGen");
const { publish } = await import("../context");
const { setLibraryIndex } = await import("../../core/media/refs");

const reply = { result: { data: [{ b64_json: "iVBORw0KGgo=" }] }, credits_charged: 8, credits_left: 92, tokens_charged: 2, tokens_in: 0, tokens_out: 0, token_rate_kopecks: 4 };

beforeEach(() => {
  calls.length = 0;
});

describe("pictures of the chat", () => {
  it("offers every cloud variant, and a local engine only once installed", async () => {
    const cloud = pictureModels(new Set());
    expect(cloud.find((m) => m.id === "nano-banana-pro")).toMatchObject({ provider: "cloud-nano-banana", sizes: [{ id: "2K", label: "2K" }] });
    expect(cloud.find((m) => m.id === "nano-banana-pro")!.shapes.map((s) => s.id)).not.toContain("21:9");
    expect(cloud.some((m) => m.provider === "z-image-turbo")).toBe(false);
    expect(pictureModels(new Set(["z-image-turbo"]))[0]).toMatchObject({ id: "z-image-turbo", qualities: [] });
  });

  it("keeps a paid picture in the media library before the job is acknowledged", async () => {
    answer = async (cmd) =>
      cmd === "agg_generate" ? reply : cmd === "job_pending" ? [] : cmd === "save_media" ? "abc.png" : cmd === "get_media_path" ? "/root/media/abc.png" : cmd === "projfs_stamp" ? "120-5" : null;
    const out = await chatGenRunner({ chatId: "c", prompt: "кот", count: 1, job: "gen:m1", choice: { model: "gpt-image-25-flare", shape: "1:1", size: "1K", quality: "low" } });
    expect(out).toMatchObject({ ok: true, pic: "/root/media/abc.png", spend: { kopecks: 8, tokens: 2, free: false } });
    const order = calls.filter((c) => ["agg_generate", "save_media", "log_gen_result", "job_ack"].includes(c));
    expect(order).toEqual(["agg_generate", "save_media", "log_gen_result", "job_ack"]);
  });

  it("a picture that cannot be kept leaves its job waiting", async () => {
    answer = async (cmd) => (cmd === "agg_generate" ? reply : cmd === "job_pending" ? [] : cmd === "save_media" ? Promise.reject(new Error("диск полон")) : null);
    const out = await chatGenRunner({ chatId: "c", prompt: "кот", count: 1, job: "gen:m1", choice: { model: "flux-pro", shape: "1:1", size: "2K", quality: "" } });
    expect(out).toEqual({ ok: false, error: "диск полон" });
    expect(calls).not.toContain("job_ack");
  });

  it.each([
    ["keeps it through the open board's saver", "library://7", "/проект/Генерации/кот.png", ["agg_generate", "log_gen_result", "job_ack"]],
    ["keeps it as without a board when the board's saver cannot", null, "/root/media/abc.png", ["agg_generate", "save_media", "log_gen_result", "job_ack"]],
  ])("with a board open, %s, before the job is acknowledged", async (_name, saved, pic, order) => {
    setLibraryIndex([{ id: "7", extPath: "/проект/Генерации/кот.png" }]);
    answer = async (cmd) =>
      cmd === "agg_generate" ? reply : cmd === "job_pending" ? [] : cmd === "save_media" ? "abc.png" : cmd === "get_media_path" ? "/root/media/abc.png" : cmd === "projfs_stamp" ? "120-5" : null;
    const handed: unknown[] = [];
    const unpublish = publish({
      genSavePic: async (src, how) => {
        handed.push(src.slice(0, 22), how);
        return saved;
      },
    });
    try {
      const out = await chatGenRunner({ chatId: "c", prompt: "кот", count: 1, job: "gen:m3", choice: { model: "gpt-image-25-flare", shape: "1:1", size: "1K", quality: "low" } });
      expect(out).toMatchObject({ ok: true, pic });
      // Named by the model that made it; the board says nothing when it cannot, since the picture is kept here then.
      expect(handed).toEqual(["data:image/png;base64,", { model: pictureModels(new Set()).find((m) => m.id === "gpt-image-25-flare")!.label, quiet: true }]);
      expect(calls.filter((c) => ["agg_generate", "save_media", "log_gen_result", "job_ack"].includes(c))).toEqual(order);
    } finally {
      unpublish();
    }
  });

  it("a local engine runs without a paid job and without a spend", async () => {
    answer = async (cmd) =>
      cmd === "models_status" ? [{ id: "z-image-turbo", state: "ready" }] : cmd === "gen_image" ? { image: "iVBORw0KGgo=", width: 1024, height: 1024 } : cmd === "save_media" ? "d.png" : cmd === "get_media_path" ? "/m/d.png" : null;
    await refreshGenModels();
    const out = await chatGenRunner({ chatId: "c", prompt: "кот", count: 1, job: "gen:m2", choice: { model: "z-image-turbo", shape: "1:1", size: "", quality: "" } });
    expect(out).toMatchObject({ ok: true, pic: "/m/d.png", spend: null });
    expect(calls).toContain("gen_image");
    expect(calls).not.toContain("agg_generate");
    expect(calls).not.toContain("job_ack");
  });
});
