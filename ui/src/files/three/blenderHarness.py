# Runs a hand-off script inside a background Blender the way the add-on does
# (exec in a fresh namespace, then read _result) and prints the result with
# the scene's objects, for the script tests.
# Usage: blender -b --factory-startup --python blenderHarness.py -- SCRIPT [SETUP]
import bpy, json, sys

argv = sys.argv[sys.argv.index("--") + 1:]
with open(argv[0], encoding="utf-8") as f:
    code = f.read()
# The factory scene's cube, camera and light stay out of the checks.
for o in list(bpy.data.objects):
    bpy.data.objects.remove(o)
if len(argv) > 1:
    with open(argv[1], encoding="utf-8") as f:
        exec(f.read(), {})
# Debian's Blender 3.4 glTF importer still uses numpy's removed bool alias.
try:
    import numpy
    if not hasattr(numpy, "bool"):
        numpy.bool = bool
except ImportError:
    pass
space = {}
out = {}
try:
    exec(code, space)
    out["result"] = space.get("_result")
except Exception as e:
    out["error"] = repr(e)
objects = []
for o in bpy.context.scene.objects:
    ext = [list(v) for v in o.bound_box] if o.type == "MESH" else []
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
print("QN_RESULT " + json.dumps(out))
