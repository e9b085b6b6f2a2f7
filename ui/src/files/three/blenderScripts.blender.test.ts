// @vitest-environment node
// The hand-off scripts run in a real background Blender under a harness that
// executes them as the add-on does.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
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

interface Case {
  code: string;
  setup?: string;
}

// One Blender start for every case: the harness brings back the factory scene
// before each script and prints each result on its own line.
function blender(cases: Record<string, Case>): Record<string, Run | string> {
  const list = Object.entries(cases).map(([id, { code, setup }], n) => {
    const script = join(dir, `script-${n}.py`);
    writeFileSync(script, code);
    if (setup) writeFileSync(`${script}.setup.py`, setup);
    return { id, script, setup: setup ? `${script}.setup.py` : null };
  });
  const manifest = join(dir, "cases.json");
  writeFileSync(manifest, JSON.stringify(list));
  const args = ["-b", "--factory-startup", "--python", HARNESS, "--", manifest];
  const out = execFileSync("blender", args, { cwd: dir, encoding: "utf8", timeout: 120_000, maxBuffer: 64 * 1024 * 1024 });
  const runs: Record<string, Run | string> = {};
  for (const line of out.split("\n").filter((l) => l.startsWith("QN_RESULT "))) {
    const [id, run] = JSON.parse(line.slice("QN_RESULT ".length)) as [string, Run];
    runs[id] = run;
  }
  for (const id of Object.keys(cases)) runs[id] ??= `no result from Blender:\n${out}`;
  return runs;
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
  const blendPath = join(dir, `сцена "b" x.blend`);
  const texturedPath = join(dir, "textured.blend");
  const tex = join(dir, "wood.png");
  const specs = new Map<string, ReturnType<typeof importFileOf>>();
  let runs: Record<string, Run | string> = {};
  const runOf = (id: string): Run => {
    const run = runs[id];
    if (typeof run === "string" || !run) throw new Error(run ?? `no run for ${id}`);
    return run;
  };

  beforeAll(() => {
    const all: Record<string, Case> = {};
    for (const { file, text, up, unit } of cases) {
      const path = join(dir, file);
      writeFileSync(path, text);
      const spec = importFileOf(path, up);
      specs.set(file, spec);
      if (spec) all[`import ${file}`] = { code: importScript([spec], unit, "Модели «3D»") };
    }
    all.append = {
      code: appendScript([blendPath, join(dir, "missing.blend")]),
      setup: `import bpy, json\np = json.loads(${JSON.stringify(JSON.stringify(blendPath))})\nfor i in range(2):\n    bpy.ops.mesh.primitive_cube_add(location=(i * 3, 0, 0))\nbpy.ops.wm.save_as_mainfile(filepath=p, copy=True)\nfor o in list(bpy.data.objects):\n    bpy.data.objects.remove(o)\n`,
    };
    all.images = {
      code: listImagesScript(texturedPath),
      setup: `import bpy, json\np, tex = json.loads(${JSON.stringify(JSON.stringify([texturedPath, tex]))})\nimg = bpy.data.images.new("wood", 4, 4)\nimg.filepath_raw = tex\nimg.file_format = "PNG"\nimg.save()\nimg.use_fake_user = True\ninner = bpy.data.images.new("inner", 2, 2)\ninner.pack()\ninner.use_fake_user = True\nbpy.ops.wm.save_as_mainfile(filepath=p, copy=True, relative_remap=True)\nbpy.data.images.remove(img)\nbpy.data.images.remove(inner)\n`,
    };
    runs = blender(all);
  }, 150_000);

  it.each(cases)("imports $file standing up in metres", ({ file }) => {
    const path = join(dir, file);
    expect(specs.get(file)).not.toBeNull();
    const run = runOf(`import ${file}`);
    expect(run.error).toBeUndefined();
    expect(run.result).toMatchObject({ imported: [path], failed: [] });
    const meshes = run.objects.filter((o) => o.type === "MESH");
    expect(meshes).toHaveLength(1);
    const verts = meshes[0]!.verts;
    for (const want of EXPECTED) expect(verts.some((v) => near(v, want)), `${JSON.stringify(verts)} lacks ${want}`).toBe(true);
    expect(run.objects.every((o) => o.collections.includes("Модели «3D»"))).toBe(true);
    expect(existsSync(join(dir, "PWNED"))).toBe(false);
  });

  it("appends the objects of a .blend made by Blender into a collection named after it", () => {
    const run = runOf("append");
    expect(run.error).toBeUndefined();
    const result = run.result as { collections: { name: string; objects: number }[]; failed: { name: string }[] };
    expect(result.failed.map((f) => f.name), JSON.stringify(result.failed)).toEqual(["missing"]);
    expect(result.collections).toEqual([{ name: `сцена "b" x`, objects: 2 }]);
    expect(result.failed.map((f) => f.name)).toEqual(["missing"]);
    expect(run.objects.filter((o) => o.collections.includes(`сцена "b" x`))).toHaveLength(2);
  });

  it("lists a .blend's images with their absolute paths and whether they are packed", () => {
    const run = runOf("images");
    expect(run.error).toBeUndefined();
    const images = (run.result as { images: { name: string; path: string; packed: boolean }[] }).images;
    expect(images.find((i) => i.name === "wood")).toEqual({ name: "wood", path: tex, packed: false });
  });
});
