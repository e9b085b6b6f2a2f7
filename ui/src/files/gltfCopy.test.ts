import { beforeEach, describe, expect, it, vi } from "vitest";

const placeFile = vi.fn();
const put = vi.fn();
let source = "";
vi.mock("../core/native/copy", () => ({ placeFile: (...a: unknown[]) => placeFile(...a) }));
vi.mock("../core/native/projfs", () => ({ projfsApi: { put: (...a: unknown[]) => put(...a) } }));
vi.mock("../core/media/fileReads", () => ({ fileText: () => Promise.resolve(source) }));

const { placeGltf } = await import("./gltfCopy");

beforeEach(() => {
  placeFile.mockReset().mockImplementation(async (dir: string, from: string) => `${dir}/${from.split("/").pop()}`);
  put.mockReset().mockImplementation(async (dir: string, name: string) => ({ path: `${dir}/${name}` }));
});

describe("placeGltf", () => {
  it("takes along the files beside or below the model, never one outside its folder", async () => {
    source = JSON.stringify({
      buffers: [{ uri: "scene.bin" }, { uri: "../../home/u/.ssh/id_rsa" }, { uri: "/etc/passwd" }],
      images: [{ uri: "tex/wood%20a.png" }, { uri: "data:image/png;base64,AA==" }],
    });
    const out = await placeGltf("/proj/3d", "/drop/model/scene.gltf");
    // A leading "/" reads as below the model's folder, as every reference does.
    expect(placeFile.mock.calls.map(([, from]) => from)).toEqual(["/drop/model/scene.bin", "/drop/model/etc/passwd", "/drop/model/tex/wood a.png"]);
    const written = JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(String(put.mock.calls[0]?.[2])), (c) => c.charCodeAt(0))));
    expect(written.buffers.map((b: { uri: string }) => b.uri)).toEqual(["scene.bin", "../../home/u/.ssh/id_rsa", "passwd"]);
    expect(out?.path).toBe("/proj/3d/scene.gltf");
  });
});
