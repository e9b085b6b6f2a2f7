// @vitest-environment node
// The hand-off scripts run in a real background Blender under a harness that
// executes them as the add-on does.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { appendScript, importFileOf, importScript, listImagesScript } from "./blenderScripts";
import type { UpAxis } from "./modelFormats";

const HARNESS = join(import.meta.dirname, "blenderHarness.py");
const dir = mkdtempSync(join(tmpdir(), "qn-blender-"));
// A name that would break out of any quoted Python text, and try to run code.
const EVIL = `тест "q' \\x\nz"); open("PWNED", "w"); ("`;

interface Obj {
  name: string;
  type: string;
  parent: string | null;
  scale: number[];
  verts: number[][];
  collections: string[];
}
interface Run {
  result?: Record<string, unknown>;
  error?: string;
  objects: Obj[];
}

function blender(code: string, setup?: string): Run {
  const script = join(dir, `script-${Math.random().toString(36).slice(2)}.py`);
  writeFileSync(script, code);
  const args = ["-b", "--factory-startup", "--python", HARNESS, "--", script];
  if (setup) {
    const file = `${script}.setup.py`;
    writeFileSync(file, setup);
    args.push(file);
  }
  const out = execFileSync("blender", args, { cwd: dir, encoding: "utf8", timeout: 120_000, maxBuffer: 64 * 1024 * 1024 });
  const line = out.split("\n").find((l) => l.startsWith("QN_RESULT "));
  if (!line) throw new Error(`no result from Blender:\n${out}`);
  return JSON.parse(line.slice("QN_RESULT ".length)) as Run;
}

// One triangle in millimetres with Y up: 1 m along X, 2 m up.
const TRI = [
  [0, 0, 0],
  [1000, 0, 0],
  [0, 2000, 0],
];
const objText = `${TRI.map((v) => `v ${v.join(" ")}`).join("\n")}\nf 1 2 3\n`;
const stlText = `solid t\nfacet normal 0 0 1\nouter loop\n${TRI.map((v) => `vertex ${v.join(" ")}`).join("\n")}\nendloop\nendfacet\nendsolid t\n`;
const plyText = `ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n${TRI.map((v) => v.join(" ")).join("\n")}\n3 0 1 2\n`;

function gltfText(): string {
  const pos = new Float32Array([0, 0, 0, 1, 0, 0, 0, 2, 0]);
  const b64 = Buffer.from(pos.buffer).toString("base64");
  return JSON.stringify({
    asset: { version: "2.0" },
    scenes: [{ nodes: [0] }],
    scene: 0,
    nodes: [{ mesh: 0, name: "Tri" }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    buffers: [{ uri: `data:application/octet-stream;base64,${b64}`, byteLength: 36 }],
    bufferViews: [{ buffer: 0, byteLength: 36 }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: "VEC3", min: [0, 0, 0], max: [1, 2, 0] }],
  });
}

const near = (a: number[], b: number[]) => a.every((x, i) => Math.abs(x - (b[i] as number)) < 1e-4);
const EXPECTED = [
  [0, 0, 0],
  [1, 0, 0],
  [0, 0, 2],
];

describe("hand-off scripts in a real Blender", () => {
  const cases: { file: string; text: string; unit: number; up: UpAxis }[] = [
    { file: `${EVIL}.obj`, text: objText, unit: 0.001, up: "y" },
    { file: "tri.stl", text: stlText, unit: 0.001, up: "y" },
    { file: "tri.ply", text: plyText, unit: 0.001, up: "y" },
    { file: "tri.gltf", text: gltfText(), unit: 1, up: "z" },
  ];
  it.each(cases)("imports $file standing up in metres", ({ file, text, unit, up }) => {
    const path = join(dir, file);
    writeFileSync(path, text);
    const spec = importFileOf(path, up);
    expect(spec).not.toBeNull();
    const run = blender(importScript([spec!], unit, "Модели «3D»"));
    expect(run.error).toBeUndefined();
    expect(run.result).toMatchObject({ imported: [path], failed: [] });
    const meshes = run.objects.filter((o) => o.type === "MESH");
    expect(meshes).toHaveLength(1);
    const verts = meshes[0]!.verts;
    for (const want of EXPECTED) expect(verts.some((v) => near(v, want)), `${JSON.stringify(verts)} lacks ${want}`).toBe(true);
    expect(run.objects.every((o) => o.collections.includes("Модели «3D»"))).toBe(true);
    expect(existsSync(join(dir, "PWNED"))).toBe(false);
  }, 150_000);

  it("appends the objects of a .blend made by Blender into a collection named after it", () => {
    const path = join(dir, `сцена "b" x.blend`);
    const setup = `import bpy, json\np = json.loads(${JSON.stringify(JSON.stringify(path))})\nfor i in range(2):\n    bpy.ops.mesh.primitive_cube_add(location=(i * 3, 0, 0))\nbpy.ops.wm.save_as_mainfile(filepath=p, copy=True)\nfor o in list(bpy.data.objects):\n    bpy.data.objects.remove(o)\n`;
    const run = blender(appendScript([path, join(dir, "missing.blend")]), setup);
    expect(run.error).toBeUndefined();
    const result = run.result as { collections: { name: string; objects: number }[]; failed: { name: string }[] };
    expect(result.failed.map((f) => f.name), JSON.stringify(result.failed)).toEqual(["missing"]);
    expect(result.collections).toEqual([{ name: `сцена "b" x`, objects: 2 }]);
    expect(result.failed.map((f) => f.name)).toEqual(["missing"]);
    expect(run.objects.filter((o) => o.collections.includes(`сцена "b" x`))).toHaveLength(2);
  }, 150_000);

  it("lists a .blend's images with their absolute paths and whether they are packed", () => {
    const path = join(dir, "textured.blend");
    const tex = join(dir, "wood.png");
    const setup = `import bpy, json\np, tex = json.loads(${JSON.stringify(JSON.stringify([path, tex]))})\nimg = bpy.data.images.new("wood", 4, 4)\nimg.filepath_raw = tex\nimg.file_format = "PNG"\nimg.save()\nimg.use_fake_user = True\ninner = bpy.data.images.new("inner", 2, 2)\ninner.pack()\ninner.use_fake_user = True\nbpy.ops.wm.save_as_mainfile(filepath=p, copy=True, relative_remap=True)\nbpy.data.images.remove(img)\nbpy.data.images.remove(inner)\n`;
    const run = blender(listImagesScript(path), setup);
    expect(run.error).toBeUndefined();
    const images = (run.result as { images: { name: string; path: string; packed: boolean }[] }).images;
    expect(images.find((i) => i.name === "wood")).toEqual({ name: "wood", path: tex, packed: false });
  }, 150_000);
});
