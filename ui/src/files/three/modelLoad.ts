// Reads a model file into three.js objects with the loader of its format and
// measures it. glTF resources are checked beside the file first, so a missing
// one is named instead of failing deep inside the loader.
import { Box3, BufferGeometry, Group, LoadingManager, Mesh, Object3D, Vector3, type Material } from "three";
import { DRACOLoader } from "three/examples/jsm/loaders/DRACOLoader.js";
import { FBXLoader } from "three/examples/jsm/loaders/FBXLoader.js";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { OBJLoader } from "three/examples/jsm/loaders/OBJLoader.js";
import { PLYLoader } from "three/examples/jsm/loaders/PLYLoader.js";
import { STLLoader } from "three/examples/jsm/loaders/STLLoader.js";
import dracoJsUrl from "three/examples/jsm/libs/draco/gltf/draco_decoder.js?url";
import dracoWasmWrapperUrl from "three/examples/jsm/libs/draco/gltf/draco_wasm_wrapper.js?url";
import dracoWasmUrl from "three/examples/jsm/libs/draco/gltf/draco_decoder.wasm?url";
import { assetUrl } from "../../core/media/assetUrl";
import { shellApi } from "../../core/native";
import { t } from "../../core/texts";
import { gltfRefs, joinRel } from "./gltfRefs";
import { extOf, formatOf, isUsd, trisVerdict, type Verdict } from "./modelFormats";

export interface ModelSummary {
  tris: number;
  meshes: number;
  materials: number;
  dims: { x: number; y: number; z: number };
  center: { x: number; y: number; z: number };
  verdict: Verdict;
}

export class LoadFailure extends Error {
  constructor(
    message: string,
    readonly detail = "",
  ) {
    super(message);
  }
}

const fileName = (path: string): string => path.split(/[\\/]/).pop() ?? path;
const folderOf = (path: string): string => path.replace(/[\\/][^\\/]*$/, "");

/** Counts meshes, triangles (indices ÷ 3, else positions ÷ 3) and distinct materials, and measures the bounds. */
export function summarize(root: Object3D): ModelSummary {
  let tris = 0;
  let meshes = 0;
  const materials = new Set<Material>();
  root.updateMatrixWorld(true);
  root.traverse((o) => {
    const mesh = o as Mesh;
    if (!mesh.isMesh || !mesh.geometry) return;
    meshes += 1;
    const g = mesh.geometry;
    const count = g.index ? g.index.count : (g.getAttribute("position")?.count ?? 0);
    tris += Math.floor(count / 3);
    for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) if (m) materials.add(m);
  });
  const box = new Box3().setFromObject(root);
  const size = box.isEmpty() ? new Vector3() : box.getSize(new Vector3());
  const center = box.isEmpty() ? new Vector3() : box.getCenter(new Vector3());
  return {
    tris,
    meshes,
    materials: materials.size,
    dims: { x: size.x, y: size.y, z: size.z },
    center: { x: center.x, y: center.y, z: center.z },
    verdict: trisVerdict(tris),
  };
}

// The page may compile WebAssembly only when the policy allows it; the JS decoder serves otherwise.
function wasmAllowed(): boolean {
  try {
    new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
    return true;
  } catch {
    return false;
  }
}

let draco: DRACOLoader | null = null;
function dracoLoader(): DRACOLoader {
  if (draco) return draco;
  draco = new DRACOLoader();
  if (wasmAllowed()) draco.setDecoderPath({ js: dracoWasmWrapperUrl, wasm: dracoWasmUrl });
  else {
    draco.setDecoderPath({ js: dracoJsUrl, wasm: "" });
    draco.setDecoderConfig({ type: "js" });
  }
  return draco;
}

async function fetchOk(url: string, signal?: AbortSignal): Promise<ArrayBuffer> {
  const res = await fetch(url, { signal: signal ?? null });
  if (!res.ok) throw new Error(`${res.status}`);
  return res.arrayBuffer();
}

/** The glTF's outside files, each made readable and fetched; the missing ones named. */
async function checkGltf(path: string, bytes: ArrayBuffer, signal?: AbortSignal): Promise<void> {
  let json: unknown;
  try {
    json = JSON.parse(new TextDecoder().decode(bytes));
  } catch (e) {
    throw new LoadFailure(t("d3.load_failed", { v0: fileName(path) }), String(e));
  }
  const dir = folderOf(path);
  const missing: string[] = [];
  for (const ref of gltfRefs(json)) {
    const full = `/${joinRel(dir, ref)}`;
    await shellApi.allowAssetPath(full).catch(() => undefined);
    try {
      await fetchOk(assetUrl(full), signal);
    } catch (e) {
      if (signal?.aborted) throw e;
      missing.push(ref);
    }
  }
  if (missing.length) throw new LoadFailure(t("d3.gltf_missing", { v0: fileName(path), v1: missing.join(", ") }));
}

function managerFor(path: string): LoadingManager {
  const dir = folderOf(path);
  const manager = new LoadingManager();
  // Resources of the file are asked by their own name; they live beside it on disk.
  manager.setURLModifier((url) => {
    if (/^(data:|blob:|asset:|https?:)/i.test(url)) return url;
    const full = `/${joinRel(dir, decodeURIComponent(url))}`;
    void shellApi.allowAssetPath(full).catch(() => undefined);
    return assetUrl(full);
  });
  return manager;
}

async function parse(path: string, bytes: ArrayBuffer): Promise<Object3D> {
  const format = formatOf(path);
  const manager = managerFor(path);
  switch (format?.loader) {
    case "gltf": {
      const loader = new GLTFLoader(manager).setDRACOLoader(dracoLoader());
      const gltf = await loader.parseAsync(bytes, "");
      return gltf.scene;
    }
    case "fbx":
      return new FBXLoader(manager).parse(bytes, "");
    case "obj":
      return new OBJLoader(manager).parse(new TextDecoder().decode(bytes));
    case "stl":
      return meshOf(new STLLoader(manager).parse(bytes));
    case "ply":
      return meshOf(new PLYLoader(manager).parse(bytes));
    default:
      throw new LoadFailure(t("d3.wrong_format", { v0: fileName(path) }));
  }
}

function meshOf(geometry: BufferGeometry): Object3D {
  if (!geometry.getAttribute("normal")) geometry.computeVertexNormals();
  const group = new Group();
  group.add(new Mesh(geometry));
  return group;
}

export interface LoadedModel {
  object: Object3D;
  summary: ModelSummary;
}

/** Loads a model file by its path; every failure is a LoadFailure with the text the overlay shows. */
export async function loadModelFile(path: string, signal?: AbortSignal): Promise<LoadedModel> {
  if (isUsd(path)) throw new LoadFailure(t("d3.usd_soon"));
  if (!formatOf(path)) throw new LoadFailure(t("d3.wrong_format", { v0: fileName(path) }));
  await shellApi.allowAssetPath(path).catch(() => undefined);
  let object: Object3D;
  try {
    const bytes = await fetchOk(assetUrl(path), signal);
    if (extOf(path) === "gltf") await checkGltf(path, bytes, signal);
    object = await parse(path, bytes);
  } catch (e) {
    if (e instanceof LoadFailure || signal?.aborted) throw e;
    throw new LoadFailure(t("d3.load_failed", { v0: fileName(path) }), e instanceof Error ? e.message : String(e));
  }
  const summary = summarize(object);
  if (summary.meshes === 0) throw new LoadFailure(t("d3.no_geometry"));
  return { object, summary };
}

/** Frees what a loaded model holds on the GPU. */
export function disposeObject(root: Object3D): void {
  root.traverse((o) => {
    const mesh = o as Mesh;
    if (!mesh.isMesh) return;
    mesh.geometry?.dispose();
    for (const m of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) {
      if (!m) continue;
      for (const v of Object.values(m)) if (v && typeof v === "object" && "isTexture" in v) (v as { dispose(): void }).dispose();
      m.dispose();
    }
  });
}
