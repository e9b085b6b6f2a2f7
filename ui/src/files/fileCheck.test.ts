// @vitest-environment node
// The check of a file's bytes against its extension: models that parse and
// pictures with their signature pass; damaged or disguised files are refused
// with the fault named.
import { describe, expect, it } from "vitest";
import { bytesFault, checkNeeds, glbFault, gltfFault, objFault, refusalText } from "./fileCheck";

const enc = (s: string): Uint8Array => new TextEncoder().encode(s);
const bytes = (...parts: (number[] | string)[]): Uint8Array =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === "string" ? [...enc(p)] : p)));

// A square pyramid: four base corners and the apex, four sides and two base halves.
const PYRAMID = ["# pyramid", "o pyramid", "v -1 0 -1", "v 1 0 -1", "v 1 0 1", "v -1 0 1", "v 0 1.5 0", "vn 0 1 0", "s off",
  "f 1 2 5", "f 2 3 5", "f 3 4 5", "f 4 1 5", "f 1//1 3//1 2//1", "f -5 -2 -4"].join("\n");

function glb(json: unknown, { version = 2, length = null as number | null, chunkType = "JSON" } = {}): Uint8Array {
  let text = JSON.stringify(json);
  while (text.length % 4) text += " ";
  const total = 12 + 8 + text.length;
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  out.set(enc("glTF"), 0);
  view.setUint32(4, version, true);
  view.setUint32(8, length ?? total, true);
  view.setUint32(12, text.length, true);
  out.set(enc(chunkType), 16);
  out.set(enc(text), 20);
  return out;
}

const triangle = btoa(String.fromCharCode(...new Uint8Array(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer)));
const embedded = (uri: string, byteLength = 36) =>
  JSON.stringify({ asset: { version: "2.0" }, buffers: [{ uri, byteLength }], meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }] });

describe("OBJ", () => {
  it.each([
    ["the pyramid, with normals, smoothing and relative indices", PYRAMID, null],
    ["Windows line ends and a continued face line", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 \\\r\n3\r\n", null],
    ["a face past the vertices read so far", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9", "строка 4 ссылается на вершину 9, а вершин к этому месту 3"],
    ["index 0, which OBJ never uses", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2", "строка 4 ссылается на вершину 0, а вершин к этому месту 3"],
    ["a vertex with two numbers", "v 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3", "в строке 1 у вершины не три числа"],
    ["a vertex with a word in it", "v 0 zero 0", "в строке 1 у вершины не три числа"],
    ["a face with two corners", "v 0 0 0\nv 1 0 0\nf 1 2", "в строке 3 слишком мало вершин"],
    ["a line that is no OBJ statement", "v 0 0 0\nhello world\n", "строка 2 «hello world» не из языка OBJ"],
    ["a text cut before its faces", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "в файле нет ни одной грани"],
    ["only lines and points, nothing to draw as a mesh", "v 0 0 0\nv 1 0 0\nl 1 2\np 1", "в файле нет ни одной грани"],
  ])("%s", (_what, text, fault) => {
    expect(objFault(text)).toBe(fault);
  });
});

describe("glTF and GLB", () => {
  it.each([
    ["an embedded buffer that holds its bytes", embedded(`data:application/octet-stream;base64,${triangle}`), null],
    ["a buffer beside the file (checked when it loads)", embedded("car.bin"), null],
    ["an embedded buffer shorter than declared", embedded(`data:application/octet-stream;base64,${triangle}`, 72), "во встроенном буфере 0 36 байт из заявленных 72"],
    ["an embedded buffer that is not base64", embedded("data:application/octet-stream;base64,@@@@"), "встроенный буфер 0 не в base64"],
    ["a text cut in the middle", embedded("car.bin").slice(0, 40), "текст не читается как JSON"],
    ["JSON without its asset", JSON.stringify({ meshes: [] }), "нет описания asset.version"],
    ["a glTF 1.0 document", JSON.stringify({ asset: { version: "1.0" } }), "версия glTF 1.0, а читается только 2.x"],
    ["a JSON list", "[1, 2]", "текст не читается как JSON"],
  ])("glTF: %s", (_what, text, fault) => {
    expect(gltfFault(text)).toBe(fault);
  });

  const doc = { asset: { version: "2.0" } };
  it.each([
    ["a whole file", glb(doc), null],
    ["another signature", bytes("gLTF", [2, 0, 0, 0, 0, 0, 0, 0]), "в начале нет метки glTF"],
    ["container version 1", glb(doc, { version: 1 }), "версия контейнера 1, а читается только 2"],
    ["a header length that is not the file's", glb(doc, { length: 4096 }), `в заголовке длина 4096 байт, а в файле ${glb(doc).length}`],
    ["a first chunk of binary data", glb(doc, { chunkType: "BIN\0" }), "первый блок не JSON или выходит за конец файла"],
    ["a JSON chunk without an asset", glb({ scenes: [] }), "нет описания asset.version"],
  ])("GLB: %s", (_what, data, fault) => {
    expect(glbFault(data)).toBe(fault);
  });
});

describe("the check by extension", () => {
  const stl = new Uint8Array(84 + 50);
  new DataView(stl.buffer).setUint32(80, 1, true);
  it.each([
    ["fake.png", enc("just some text, named like a picture"), "картинка PNG", "в начале нет метки PNG"],
    ["shot.png", bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]), null, null],
    ["photo.JPG", bytes([0xff, 0xd8, 0xff, 0xe0, 0, 16]), null, null],
    ["photo.jpeg", enc("<html>"), "картинка JPEG", "в начале нет метки JPEG"],
    ["a.webp", bytes("RIFF", [0, 0, 0, 0], "WEBPVP8 "), null, null],
    ["b.webp", bytes("RIFF", [0, 0, 0, 0], "WAVEfmt "), "картинка WebP", "в начале нет метки WEBP"],
    ["c.gif", enc("GIF89a...."), null, null],
    ["d.svg", enc('<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>'), null, null],
    ["e.svg", enc("<html><body></body></html>"), "картинка SVG", "внутри нет тега <svg>"],
    ["f.avif", bytes([0, 0, 0, 0x1c], "ftypavif"), null, null],
    ["pyramid.obj", enc(PYRAMID), null, null],
    ["broken.obj", bytes([0x50, 0x4b, 3, 4, 0, 0, 0xff]), "модель OBJ", "внутри двоичные данные, а не текст"],
    ["part.stl", stl, null, null],
    ["text.stl", enc("solid x\nfacet normal 0 0 1\n"), null, null],
    ["cut.stl", stl.subarray(0, 120), "модель STL", "ни двоичный STL (длина не сходится с числом треугольников), ни текстовый"],
    ["scan.ply", enc("ply\nformat ascii 1.0\nelement vertex 3\nend_header\n"), null, null],
    ["scan2.ply", enc("ply\nformat ascii 1.0\nelement vertex 3\n"), "модель PLY", "заголовок PLY не закрыт строкой end_header"],
    ["room.blend", enc("BLENDER-v300"), null, null],
    ["room2.blend", enc("not blender"), "сцена Blender", "в начале нет метки BLENDER"],
    ["empty.png", new Uint8Array(0), "картинка PNG", "файл пустой"],
    ["notes.txt", enc("anything"), null, null],
    ["frame.tga", enc("tga has no signature"), null, null],
  ])("%s", (name, data, kind, why) => {
    expect(bytesFault(name, data)).toEqual(kind === null ? null : { kind, why });
  });

  it("reads only the head of pictures and binary shapes, all of a text model, nothing of others", () => {
    expect(["a.png", "a.stl", "a.blend", "a.obj", "a.gltf", "a.glb", "a.mp4"].map(checkNeeds)).toEqual(["head", "head", "head", "whole", "whole", "whole", "none"]);
  });

  it("judges a large GLB by its head and the whole length", () => {
    const head = glb({ asset: { version: "2.0" } }, { length: 500_000_000 });
    expect(bytesFault("big.glb", head, 500_000_000)).toBeNull();
  });

  it("says which file, what it is not, and why", () => {
    const bad = bytesFault("fake.png", enc("text"))!;
    expect(refusalText("fake.png", bad)).toBe("«fake.png» не добавлен: файл повреждён или это не картинка PNG — в начале нет метки PNG.");
  });
});
