import { describe, expect, it, vi } from "vitest";

vi.mock("../../core/bridge", () => ({ invoke: async () => null, listen: async () => () => undefined }));
const { blenderChipFace } = await import("./BlenderChip");
const { blenderLink, connectBlender, disconnectBlender, noteBridgeCall } = await import("../blenderLink");

describe("the Blender chip", () => {
  it.each([
    ["off for this chat", { status: "ok", info: { trust: "full" } }, false, "Blender · выкл", "off"],
    ["connecting", { status: "calling" }, true, "Blender · подключаюсь", "calling"],
    ["connected, by the trust level in lower case", { status: "ok", info: { trust: "normal" } }, true, "Blender · обычный", "on"],
    ["failed", { status: "err", error: "отказ" }, true, "Blender · нет связи", "off"],
    ["never asked", { status: "off" }, true, "Blender · нет связи", "off"],
  ] as const)("%s", (_, link, chatOn, label, tone) => {
    expect(blenderChipFace(link, chatOn)).toMatchObject({ label, tone });
  });

  it.each([
    ["connected with a file", { status: "ok", info: { blender_version: "4.2", blend_file: "/w/сцена.blend" } }, "Blender 4.2 · сцена.blend"],
    ["connected without one", { status: "ok", info: { blender_version: "4.2" } }, "Blender 4.2 · файл не сохранён"],
    ["failed", { status: "err", error: "соединение отклонено" }, "Мост не отвечает: соединение отклонено"],
  ] as const)("tooltip when %s", (_, link, tip) => {
    expect(blenderChipFace(link, true).tip).toBe(tip);
  });
});

describe("the link to Blender", () => {
  it("keeps the facts of the answer, an error of a refusal, and drops an answer that came after a disconnect", async () => {
    expect(await connectBlender(9877, async () => ({ ok: true, result: { trust: "inspect" } }))).toEqual({ status: "ok", info: { trust: "inspect" } });
    expect(await connectBlender(9877, async () => ({ ok: false, message: "старый аддон" }))).toEqual({ status: "err", error: "старый аддон" });
    let answer: (v: { ok: boolean }) => void = () => undefined;
    const late = connectBlender(9877, () => new Promise((r) => (answer = r)));
    expect(blenderLink().status).toBe("calling");
    disconnectBlender();
    answer({ ok: true });
    await late;
    expect(blenderLink()).toEqual({ status: "off" });
  });
});

describe("the link after the tools' calls", () => {
  it("a failed call moves a connected link to an error, the next success back with its facts; a call while off changes nothing", async () => {
    await connectBlender(9877, async () => ({ ok: true, result: { trust: "full", blender_version: "4.2" } }));
    noteBridgeCall({ ok: false, error: "мост недоступен" });
    expect(blenderLink()).toEqual({ status: "err", error: "мост недоступен" });
    noteBridgeCall({ ok: true });
    expect(blenderLink()).toEqual({ status: "ok", info: { trust: "full", blender_version: "4.2" } });
    disconnectBlender();
    noteBridgeCall({ ok: true });
    expect(blenderLink()).toEqual({ status: "off" });
  });
});
