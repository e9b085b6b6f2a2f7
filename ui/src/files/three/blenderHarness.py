# Runs hand-off scripts inside a background Blender the way the add-on does
# (exec in a fresh namespace, then read _result) and prints each result with
# the scene's objects, for the script tests. Every case starts again from the
# factory scene, so one Blender start serves all of them.
# Usage: blender -b --factory-startup --python blenderHarness.py -- CASES.json
# CASES.json lists {"id": ..., "script": PATH, "setup": PATH or null}.
import bpy, json, sys

argv = sys.argv[sys.argv.index("--") + 1:]
with open(argv[0], encoding="utf-8") as f:
    cases = json.load(f)

# Debian's Blender 3.4 glTF importer still uses numpy's removed bool alias.
try:
    import numpy
    if not hasattr(numpy, "bool"):
        numpy.bool = bool
except ImportError:
    pass


def run(case):
    bpy.ops.wm.read_homefile(use_factory_startup=True)
    # The factory scene's cube, camera and light stay out of the checks.
    for o in list(bpy.data.objects):
        bpy.data.objects.remove(o)
    out = {}
    if case.get("setup"):
        with open(case["setup"], encoding="utf-8") as f:
            try:
                exec(f.read(), {})
            except Exception as e:
                out["error"] = "setup: " + repr(e)
                out["objects"] = []
                return out
    with open(case["script"], encoding="utf-8") as f:
        code = f.read()
    space = {}
    try:
        exec(code, space)
        out["result"] = space.get("_result")
    except Exception as e:
        out["error"] = repr(e)
    objects = []
    for o in bpy.context.scene.objects:
        objects.append({
            "name": o.name,
            "type": o.type,
            "parent": o.parent.name if o.parent else None,
            "scale": list(o.scale),
            "rot": list(o.rotation_euler),
            "dims": list(o.dimensions),
            "verts": [list(o.matrix_world @ v.co) for v in o.data.vertices][:8] if o.type == "MESH" else [],
            "collections": [c.name for c in o.users_collection],
        })
    out["objects"] = objects
    return out


for case in cases:
    print("QN_RESULT " + json.dumps([case["id"], run(case)]), flush=True)
