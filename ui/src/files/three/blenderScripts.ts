// The Python scripts the Blender add-on runs for the hand-off. Every value a
// script needs travels as one base64 JSON text decoded at its start, so no
// file name ever becomes part of the code Blender runs.
import { bytesToBase64 } from "../../core/media/base64";
import { extOf, isUsd, formatOf, type UpAxis } from "./modelFormats";

/** Blender's import operators per format, tried in order. */
export const BLENDER_OPS: Readonly<Record<string, readonly string[]>> = {
  gltf: ["import_scene.gltf"],
  fbx: ["import_scene.fbx"],
  obj: ["wm.obj_import", "import_scene.obj"],
  stl: ["wm.stl_import", "import_mesh.stl"],
  ply: ["wm.ply_import", "import_mesh.ply"],
  usd: ["wm.usd_import"],
};

export interface ImportFile {
  path: string;
  ops: readonly string[];
  /** The rotation about X the roots take when the operator took no axis. */
  rotX: number;
  /** The up axis handed to the operator, for formats whose axis is chosen. */
  axis: "Y" | "Z" | null;
}

/** What the import script needs of one file, or null for a file no importer takes. */
export function importFileOf(path: string, up: UpAxis): ImportFile | null {
  const format = formatOf(path);
  const key = isUsd(path) ? "usd" : format?.loader;
  const ops = key ? BLENDER_OPS[key] : undefined;
  if (!ops) return null;
  const chosen = format?.upSource === "chosen";
  return { path, ops, rotX: chosen && up === "y" ? Math.PI / 2 : 0, axis: chosen ? (up === "y" ? "Y" : "Z") : null };
}

function withArgs(args: unknown, body: string): string {
  const packed = bytesToBase64(new TextEncoder().encode(JSON.stringify(args)));
  return `import base64 as _b64, json as _json\n_args = _json.loads(_b64.b64decode("${packed}").decode("utf-8"))\n${body}`;
}

const IMPORT_BODY = String.raw`
import bpy

def _rna(name):
    mod, fn = name.split(".")
    try:
        return getattr(getattr(bpy.ops, mod), fn).get_rna_type(), getattr(getattr(bpy.ops, mod), fn)
    except Exception:
        return None, None

def _first(props, names):
    for n in names:
        if n in props:
            return n
    return None

def _call(op, kw):
    try:
        return "FINISHED" in op(**kw)
    except Exception:
        return False

def _import(f, K, need_scale):
    for name in f["ops"]:
        rna, op = _rna(name)
        if op is None:
            continue
        props = rna.properties.keys()
        kw = {"filepath": f["path"]}
        scaled = axised = False
        if need_scale:
            p = _first(props, ["global_scale", "scale"])
            if p:
                kw[p] = K
                scaled = True
        if f["axis"]:
            p = _first(props, ["up_axis", "axis_up"])
            if p:
                kw[p] = f["axis"]
                axised = True
                # Older importers also take a forward axis that must differ from up.
                if "axis_forward" in props:
                    kw["axis_forward"] = "-Z" if f["axis"] == "Y" else "Y"
                elif "forward_axis" in props:
                    kw["forward_axis"] = "NEGATIVE_Z" if f["axis"] == "Y" else "Y"
                if "use_manual_orientation" in props:
                    kw["use_manual_orientation"] = True
        if _call(op, kw):
            return True, scaled, axised
        if _call(op, {"filepath": f["path"]}):
            return True, False, False
    return False, False, False

def _apply(roots, rot):
    bpy.ops.object.select_all(action="DESELECT")
    for o in roots:
        o.select_set(True)
    bpy.context.view_layer.objects.active = roots[0]
    return "FINISHED" in bpy.ops.object.transform_apply(location=False, rotation=rot, scale=True)

K = float(_args["scale"])
need_scale = abs(K - 1) > 1e-9
imported, failed, baked, fresh = [], [], [], []
for f in _args["files"]:
    before = set(bpy.context.scene.objects)
    ok, scaled, axised = _import(f, K, need_scale)
    if not ok:
        failed.append(f["path"])
        continue
    imported.append(f["path"])
    new = [o for o in bpy.context.scene.objects if o not in before]
    fresh.extend(new)
    roots = [o for o in new if o.parent is None]
    turned = not axised and abs(f["rotX"]) > 0
    for o in roots:
        if not scaled:
            o.scale = [s * K for s in o.scale]
        if turned:
            o.rotation_mode = "XYZ"
            o.rotation_euler.x += f["rotX"]
    if need_scale and roots:
        try:
            if _apply(roots, turned):
                baked.append(f["path"])
        except Exception:
            pass
if _args.get("collection") and fresh:
    col = bpy.data.collections.new(_args["collection"])
    bpy.context.scene.collection.children.link(col)
    for o in fresh:
        for c in list(o.users_collection):
            c.objects.unlink(o)
        col.objects.link(o)
_result = {"imported": imported, "failed": failed, "baked": baked}
`;

/** The import script: the files in order, one scale, and the optional collection. */
export function importScript(files: readonly ImportFile[], scale: number, collection: string | null = null): string {
  return withArgs({ files, scale, collection }, IMPORT_BODY);
}

const APPEND_BODY = String.raw`
import bpy, os
collections, failed = [], []
for path in _args["files"]:
    name = os.path.splitext(os.path.basename(path))[0]
    try:
        with bpy.data.libraries.load(path, link=False) as (src, dst):
            dst.objects = list(src.objects)
        col = bpy.data.collections.new(name)
        bpy.context.scene.collection.children.link(col)
        count = 0
        for o in dst.objects:
            if o is not None:
                col.objects.link(o)
                count += 1
        collections.append({"name": col.name, "objects": count})
    except Exception as e:
        failed.append({"name": name, "why": str(e)})
_result = {"collections": collections, "failed": failed}
`;

/** The append script: each .blend's objects loaded into a new collection named after the file. */
export function appendScript(files: readonly string[]): string {
  return withArgs({ files }, APPEND_BODY);
}

const OPEN_BODY = String.raw`
import bpy
bpy.ops.wm.open_mainfile(filepath=_args["path"])
_result = {"opened": _args["path"]}
`;

export function openScript(path: string): string {
  return withArgs({ path }, OPEN_BODY);
}

// The images are loaded from the file only to be read, then removed again.
const IMAGES_BODY = String.raw`
import bpy, os
base = os.path.dirname(_args["path"])
images = []
with bpy.data.libraries.load(_args["path"], link=False) as (src, dst):
    dst.images = list(src.images)
for img in dst.images:
    if img is None:
        continue
    if img.source in {"FILE", "SEQUENCE", "TILED"}:
        raw = img.filepath_raw
        path = os.path.normpath(os.path.join(base, raw[2:]) if raw.startswith("//") else raw)
        images.append({"name": img.name, "path": path, "packed": img.packed_file is not None})
    bpy.data.images.remove(img)
_result = {"images": images}
`;

export function listImagesScript(path: string): string {
  return withArgs({ path }, IMAGES_BODY);
}

export const isSendable = (path: string): boolean => importFileOf(path, "z") !== null || extOf(path) === "blend";
