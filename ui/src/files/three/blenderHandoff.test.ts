// The hand-off's answers to the bridge's replies: no bridge, refusals, and the messages of a send.
import { afterEach, describe, expect, it, vi } from "vitest";
import { bridgePort, resolveBlendSource, rowBlendSource, sendActiveModel, sendFolder, sendPanelFolder, setBridgeCallForTests } from "./blenderHandoff";

const disk = vi.hoisted(() => ({ picked: null as string | null | Error, asked: [] as unknown[] }));
vi.mock("../../core/native/projects", async (original) => ({
  ...(await original<typeof import("../../core/native/projects")>()),
  fileDialogApi: {
    pickOpenFile: async (...args: unknown[]) => {
      disk.asked.push(args);
      if (disk.picked instanceof Error) throw disk.picked;
      return disk.picked;
    },
  },
}));
vi.mock("../../core/native/storage", async (original) => ({
  ...(await original<typeof import("../../core/native/storage")>()),
  storageApi: { pathsExist: async (paths: string[]) => paths.map((p) => p.startsWith("/orig/") && !p.endsWith(".png")) },
}));

afterEach(() => setBridgeCallForTests(null));

const decodedArgs = (code: string) => {
  const b64 = /b64decode\("([A-Za-z0-9+/=]*)"\)/.exec(code)?.[1] ?? "";
  return JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))));
};

describe("Blender hand-off", () => {
  it.each([
    [{ assistant: { bridge: { port: 9000 } } }, 9000],
    [{ assistant: { bridge: { port: 0 } } }, 9877],
    [{ assistant: { bridge: { port: 70000 } } }, 9877],
    [{ assistant: { bridge: { port: 12.5 } } }, 9877],
    [{ assistant: { bridge: { port: "9000" } } }, 9877],
    [null, 9877],
  ])("port of %o is %s", (settings, port) => expect(bridgePort(settings)).toBe(port));

  const model = { path: "/p/part.obj", name: "part.obj", unit: "mm", up: "y" as const, scale: 2, port: 9877 };

  it.each([
    ["an unknown command", () => Promise.reject(new Error("Command blender_bridge_call not found")), "Связи с Blender нет: запустите его и включите мост."],
    ["a refused connection", () => Promise.reject(Object.assign(new Error("connection refused"), { kind: "connect" })), "Связи с Blender нет: запустите его и включите мост."],
    ["a refusal with a message", () => Promise.resolve({ ok: false, message: "нет операторов" }), "нет операторов"],
    ["a refusal without one", () => Promise.resolve({ ok: false }), "Blender не принял модель."],
  ])("%s", async (_, call, text) => {
    setBridgeCallForTests(call);
    expect(await sendActiveModel(model)).toEqual({ ok: false, text });
  });

  it("imports with the unit's scale times the model's and reports the count", async () => {
    const call = vi.fn(async () => ({ ok: true, result: { imported: ["/p/part.obj"], failed: [], baked: [] } }));
    setBridgeCallForTests(call);
    expect(await sendActiveModel(model)).toEqual({ ok: true, value: "В сцену Blender добавлено моделей: 1" });
    const [port, type, params] = call.mock.calls[0] as unknown as [number, string, { code: string }];
    expect([port, type]).toEqual([9877, "execute_code"]);
    expect(decodedArgs(params.code)).toMatchObject({ scale: 0.002, files: [{ path: "/p/part.obj", axis: "Y" }] });
  });

  it("appends a .blend and names its collection", async () => {
    setBridgeCallForTests(async () => ({ ok: true, result: { collections: [{ name: "room", objects: 4 }], failed: [] } }));
    expect(await sendActiveModel({ ...model, path: "/p/room.blend", name: "room.blend" })).toEqual({ ok: true, value: "Присоединено в коллекцию «room»: объектов 4." });
  });

  it("sends a folder as one collection, asking from eight models", async () => {
    const call = vi.fn(async (_p: number, _t: string, params: Record<string, unknown>) => {
      const args = decodedArgs(params.code as string);
      return { ok: true, result: { imported: args.files.map((f: { path: string }) => f.path), failed: [], baked: [] } };
    });
    setBridgeCallForTests(call);
    const files = Array.from({ length: 8 }, (_, i) => `/p/m${i}.stl`);
    const no = vi.fn(async () => false);
    expect(await sendFolder({ files, folder: "", unit: null, up: null, port: 1 }, no)).toEqual({ ok: false, text: "" });
    expect(no).toHaveBeenCalledWith("В папке 8 моделей. Импорт займёт время, и Blender на это время замрёт. Продолжить?");
    expect(await sendFolder({ files, folder: "", unit: null, up: null, port: 1 }, async () => true)).toEqual({ ok: true, value: "В коллекцию «3D» добавлено моделей: 8" });
    expect(decodedArgs((call.mock.calls[0]![2] as { code: string }).code)).toMatchObject({ collection: "3D", scale: 1 });
    expect(await sendFolder({ files: [], folder: "x", unit: null, up: null, port: 1 }, no)).toEqual({ ok: false, text: "Отправлять нечего." });
  });

  it("sends a .blend from its original, its copy when the textures exist, else asks", async () => {
    setBridgeCallForTests(async () => ({ ok: true, result: { images: [{ name: "wood", path: "/orig/wood.png", packed: false }, { name: "p", path: "/x.png", packed: true }] } }));
    const base = { pickOriginal: async () => null };
    expect(await resolveBlendSource("/p/a.blend", 1, { ...base, origPath: "/orig/a.blend", exists: async () => [true] })).toEqual({ ok: true, value: "/orig/a.blend" });
    expect(await resolveBlendSource("/p/a.blend", 1, { ...base, exists: async (p) => p.map(() => true) })).toEqual({ ok: true, value: "/p/a.blend" });
    expect(await resolveBlendSource("/p/a.blend", 1, { exists: async (p) => p.map(() => false), pickOriginal: async () => "/picked.blend" })).toEqual({ ok: true, value: "/picked.blend" });
    const refused = await resolveBlendSource("/p/a.blend", 1, { ...base, exists: async (p) => p.map(() => false) });
    expect(refused).toEqual({ ok: false, text: "«a.blend» не отправлен: без оригинала у него пропадут текстуры (wood: /orig/wood.png). Они лежат рядом с оригинальным файлом — укажите его, и отправка пойдёт из него." });
  });

  it("asks for the original through the open-file dialog and sends from the picked file", async () => {
    const call = vi.fn(async (_p: number, _t: string, params: Record<string, unknown>) => {
      const args = decodedArgs(params.code as string);
      if (args.files) return { ok: true, result: { collections: [{ name: "room", objects: 2 }], failed: [] } };
      return { ok: true, result: { images: [{ name: "wood", path: "/orig/wood.png", packed: false }] } };
    });
    setBridgeCallForTests(call);
    const send = (row: Record<string, unknown>) => sendActiveModel({ ...model, path: "/p/room.blend", name: "room.blend", source: rowBlendSource(row) });
    disk.picked = "/elsewhere/room.blend";
    expect(await send({})).toEqual({ ok: true, value: "Присоединено в коллекцию «room»: объектов 2." });
    expect(disk.asked[0]).toEqual([[{ name: "Blender", extensions: ["blend"] }], "Где лежит оригинал «room.blend»? В проекте его копия, а текстуры остались рядом с оригиналом"]);
    expect(decodedArgs((call.mock.calls[1]![2] as { code: string }).code)).toMatchObject({ files: ["/elsewhere/room.blend"] });
    // A recorded original that exists is used without asking.
    disk.asked = [];
    expect((await send({ origPath: "/orig/room.blend" })).ok).toBe(true);
    expect(disk.asked).toEqual([]);
    for (const answer of [null, new Error("dialog failed")]) {
      disk.picked = answer;
      const refused = await send({});
      expect(refused.ok || refused.text).toMatch(/^«room\.blend» не отправлен: без оригинала у него пропадут текстуры \(wood: \/orig\/wood\.png\)/);
    }
  });

  it("sends a project-panel folder's model files as its collection, the root as 3D", async () => {
    const call = vi.fn(async (_p: number, _t: string, params: Record<string, unknown>) => {
      const args = decodedArgs(params.code as string);
      return { ok: true, result: args.files[0]?.path ? { imported: args.files.map((f: { path: string }) => f.path), failed: [], baked: [] } : { collections: args.files.map(() => ({ name: "room", objects: 1 })), failed: [] } };
    });
    setBridgeCallForTests(call);
    const unit = {
      id: "u",
      root: "/w",
      items: [
        { id: "a", kind: "file", name: "стул.obj", rel: "Исходники/3D/стул.obj", bin: "b1" },
        { id: "b", kind: "file", name: "room.blend", abs: "/far/room.blend", bin: "b1" },
        { id: "c", kind: "file", name: "фон.png", rel: "Исходники/Картинки/фон.png", bin: "b1" },
        { id: "d", kind: "file", name: "лампа.stl", rel: "Исходники/3D/лампа.stl", bin: null },
      ],
      bins: [{ id: "b1", name: "Мебель", parent: null }],
    };
    const yes = async () => true;
    expect(await sendPanelFolder(unit, "b1", "Мебель", { unit: "mm", up: "y", port: 5 }, yes)).toEqual({ ok: true, value: "В коллекцию «Мебель» добавлено моделей: 2" });
    const codes = call.mock.calls.map((c) => decodedArgs((c[2] as { code: string }).code));
    expect(codes[0]).toMatchObject({ files: ["/far/room.blend"] });
    expect(codes[1]).toMatchObject({ collection: "Мебель", scale: 0.001, files: [{ axis: "Y" }] });
    expect(codes[1].files[0].path).toMatch(/^\/w.Исходники.3D.стул\.obj$/);
    expect(await sendPanelFolder(unit, null, "", { unit: null, up: null, port: 5 }, yes)).toEqual({ ok: true, value: "В коллекцию «3D» добавлено моделей: 3" });
  });
});
