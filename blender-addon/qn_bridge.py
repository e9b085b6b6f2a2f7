# QN Bridge: lets QN Veduzade look into and change the open Blender scene.
#
# The program connects to 127.0.0.1 on the port set in the add-on's panel and
# sends one JSON request per connection; the add-on answers one JSON object
# {status, result, message} and closes. Nothing listens until the user
# presses «Разрешить подключение», and code sent by the program runs only at
# the trust level chosen in the panel.
#
# Without Blender's interface (tests, scripted use):
#   blender -b --factory-startup --python qn_bridge.py -- --serve PORT [--trust LEVEL]
# serves in the foreground until Blender is stopped.

bl_info = {
    "name": "QN Bridge",
    "author": "QN Veduzade",
    "version": (1, 0, 0),
    "blender": (3, 0, 0),
    "location": "3D Viewport > Sidebar > QN",
    "description": "Connection of QN Veduzade to the open Blender scene",
    "category": "System",
}

import ast
import base64
import contextlib
import io
import json
import os
import queue
import socket
import sys
import tempfile
import threading
import time
import traceback

import bpy

ADDON_VERSION = ".".join(str(n) for n in bl_info["version"])
DEFAULT_PORT = 9877
HOST = "127.0.0.1"
MAX_REQUEST = 64 << 20
# The program gives up after 12 s; a longer run answers as a job it can ask about.
ANSWER_WAIT = 10.0
TRUST_LEVELS = (
    ("inspect", "Осмотр", "только смотреть: сцена, объекты, устройство API"),
    ("normal", "Обычный", "смотреть и менять сцену: объекты, материалы, модификаторы"),
    ("full", "Полный", "всё, что умеет Python в Blender, включая работу с файлами"),
)

# Debian's Blender 3.4 glTF importer still uses numpy's removed bool alias.
try:
    import warnings

    import numpy

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if not hasattr(numpy, "bool"):
            numpy.bool = bool
except ImportError:
    pass


class Refused(Exception):
    """A request the add-on turns down; its text goes back as the message."""


# ---- State shared by the server thread and Blender's main thread ----------

class Bridge:
    def __init__(self):
        self.trust = "normal"
        self.port = DEFAULT_PORT
        self.requests = queue.Queue()
        self.server = None
        self.thread = None
        self.stop = threading.Event()
        self.count = 0
        self.code_runs = 0
        self.jobs = []
        self.home = {}
        self.last_error = ""

    def running(self):
        return self.thread is not None and self.thread.is_alive()


BRIDGE = Bridge()


# ---- Turning Blender values into JSON --------------------------------------

def plain(value, depth=0):
    if depth > 8:
        return repr(value)
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, float):
        return value if value == value and abs(value) != float("inf") else None
    if isinstance(value, dict):
        return {str(k): plain(v, depth + 1) for k, v in value.items()}
    if isinstance(value, (list, tuple, set)):
        return [plain(v, depth + 1) for v in value]
    if hasattr(value, "to_list"):
        return plain(value.to_list(), depth + 1)
    if hasattr(value, "__len__") and hasattr(value, "__getitem__") and not hasattr(value, "bl_rna"):
        try:
            return [plain(v, depth + 1) for v in value]
        except Exception:
            return repr(value)
    name = getattr(value, "name", None)
    if isinstance(name, str):
        return name
    return repr(value)


def rounded(vector):
    return [round(float(x), 3) for x in vector]


# ---- Requests ---------------------------------------------------------------

def bridge_info(_params):
    shot = not bpy.app.background
    return {
        "blender_version": bpy.app.version_string,
        "addon_version": ADDON_VERSION,
        "blend_file": bpy.data.filepath,
        "trust": BRIDGE.trust,
        "journal": "запросов: {}, запусков кода: {}".format(BRIDGE.count, BRIDGE.code_runs),
        "caps": {"shot": shot},
        "caps_missing": [] if shot else ["shot"],
    }


def app_home(params):
    BRIDGE.home = {
        "addon_source": str(params.get("addon_source") or ""),
        "app_version": str(params.get("app_version") or ""),
    }
    return {"stored": True}


def collection_tree(collection):
    return {
        "name": collection.name,
        "objects": [{"name": o.name, "type": o.type} for o in collection.objects],
        "children": [collection_tree(c) for c in collection.children],
    }


def scene_info(_params):
    scene = bpy.context.scene
    return {
        "scene": scene.name,
        "engine": scene.render.engine,
        "frame_current": scene.frame_current,
        "frame_range": [scene.frame_start, scene.frame_end],
        "object_count": len(scene.objects),
        "hierarchy": collection_tree(scene.collection),
    }


def object_info(params):
    name = params.get("name")
    obj = bpy.data.objects.get(name) if isinstance(name, str) else None
    if obj is None:
        raise Refused("объекта «{}» нет в сцене".format(name))
    out = {
        "name": obj.name,
        "type": obj.type,
        "location": rounded(obj.location),
        "rotation_euler": rounded(obj.rotation_euler),
        "scale": rounded(obj.scale),
        "dimensions": rounded(obj.dimensions),
        "parent": obj.parent.name if obj.parent else None,
        "collections": [c.name for c in obj.users_collection],
        "modifiers": [m.name for m in obj.modifiers],
        "materials": [s.material.name for s in obj.material_slots if s.material],
    }
    if obj.type == "MESH":
        mesh = obj.data
        out["mesh"] = {"vertices": len(mesh.vertices), "edges": len(mesh.edges), "polygons": len(mesh.polygons)}
    if obj.data is not None:
        out["data"] = obj.data.name
    return out


def viewport_shot(_params):
    if bpy.app.background:
        raise Refused("Blender запущен без окна — снимать нечего")
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type != "VIEW_3D":
                continue
            path = os.path.join(tempfile.gettempdir(), "qn_bridge_shot.png")
            with bpy.context.temp_override(window=window, area=area):
                bpy.ops.screen.screenshot_area(filepath=path)
            with open(path, "rb") as f:
                data = f.read()
            os.remove(path)
            return {"base64": base64.b64encode(data).decode("ascii"), "width": area.width,
                    "height": area.height, "how": "area"}
    raise Refused("в окне Blender нет 3D-вида")


def type_doc(text):
    return (text or "")[:90]


def inspect_api(params):
    kind = params.get("kind")
    name = params.get("name")
    if kind == "type":
        rna = getattr(bpy.types, str(name), None)
        if rna is None:
            raise Refused("типа {} нет в bpy.types".format(name))
        props = [p for p in rna.bl_rna.properties if p.identifier != "rna_type"]
        return {"kind": "type", "blender": bpy.app.version_string, "type": name, "total": len(props),
                "properties": [{"name": p.identifier, "type": p.type, "readonly": p.is_readonly,
                                "doc": type_doc(p.description)} for p in props]}
    if kind == "operators":
        if not name:
            items = [{"module": m, "count": len(dir(getattr(bpy.ops, m)))} for m in dir(bpy.ops)]
        else:
            module = getattr(bpy.ops, str(name), None)
            if module is None:
                raise Refused("модуля bpy.ops.{} нет".format(name))
            items = []
            for op_name in dir(module):
                rna = getattr(module, op_name).get_rna_type()
                items.append({"call": "bpy.ops.{}.{}".format(name, op_name),
                              "args": [p.identifier for p in rna.properties if p.identifier != "rna_type"],
                              "doc": type_doc(rna.description)})
        return {"kind": "operators", "blender": bpy.app.version_string, "items": items}
    if kind == "search":
        query = str(params.get("search") or "").lower()
        types = [t for t in dir(bpy.types) if query in t.lower()]
        operators = ["bpy.ops.{}.{}".format(m, o) for m in dir(bpy.ops) for o in dir(getattr(bpy.ops, m))
                     if query in o.lower() or query in m.lower()]
        return {"kind": "search", "blender": bpy.app.version_string, "query": query, "types": types,
                "operators": operators}
    raise Refused("kind должен быть operators, type или search")


# ---- Running code at the user's trust level ----------------------------------

# At "normal" code may change the scene but reaches no files, processes,
# imports or exports: only these modules, no dunder attributes, no
# reflection, and none of the operators that touch files.
SCENE_MODULES = {"bpy", "bmesh", "mathutils", "math", "random", "colorsys", "itertools", "functools",
                 "collections", "re", "json"}
FORBIDDEN_NAMES = {"open", "exec", "eval", "compile", "__import__", "getattr", "setattr", "delattr", "globals",
                   "locals", "vars", "breakpoint", "input", "memoryview", "__builtins__", "help", "exit", "quit"}
FORBIDDEN_ATTRS = {"import_scene", "export_scene", "export_mesh", "export_anim", "import_mesh", "import_anim",
                   "import_curve", "import_image", "wm", "script", "preferences", "file", "libraries", "load",
                   "save", "save_render", "save_as", "filepath_raw", "unpack_all", "pack_all", "handlers",
                   "utils", "app", "texts", "system"}
# Operator arguments that name a file to write.
FORBIDDEN_KEYWORDS = {"filepath", "filename", "directory", "write_still", "files"}
SAFE_BUILTINS = {name: getattr(__builtins__, name, None) if not isinstance(__builtins__, dict) else __builtins__.get(name)
                 for name in ("abs", "all", "any", "bool", "dict", "enumerate", "filter", "float", "format",
                              "frozenset", "int", "isinstance", "len", "list", "map", "max", "min", "print",
                              "range", "reversed", "round", "set", "sorted", "str", "sum", "tuple", "zip",
                              "Exception", "ValueError", "KeyError", "IndexError", "TypeError", "RuntimeError",
                              "True", "False", "None", "hasattr", "divmod", "pow", "chr", "ord", "repr")}


def guarded_import(name, globals_=None, locals_=None, fromlist=(), level=0):
    if level != 0 or name.split(".")[0] not in SCENE_MODULES:
        raise ImportError("модуль {} недоступен на уровне «Обычный»".format(name))
    return __import__(name, globals_, locals_, fromlist, level)


def check_scene_code(code):
    try:
        tree = ast.parse(code, "<qn>", "exec")
    except SyntaxError as e:
        raise Refused("ошибка в коде: {}".format(e))
    for node in ast.walk(tree):
        if isinstance(node, (ast.Import, ast.ImportFrom)):
            names = [a.name for a in node.names] if isinstance(node, ast.Import) else [node.module or ""]
            for n in names:
                if (n or "").split(".")[0] not in SCENE_MODULES or getattr(node, "level", 0):
                    raise Refused("на уровне «Обычный» модуль {} недоступен: файлы и процессы запрещены".format(n))
        elif isinstance(node, ast.Name) and node.id in FORBIDDEN_NAMES:
            raise Refused("на уровне «Обычный» нельзя {}: файлы, процессы и импорт-экспорт запрещены".format(node.id))
        elif isinstance(node, ast.keyword) and node.arg in FORBIDDEN_KEYWORDS:
            raise Refused("на уровне «Обычный» нельзя {}: файлы, процессы и импорт-экспорт запрещены".format(node.arg))
        elif isinstance(node, ast.Attribute) and (node.attr.startswith("__") or node.attr in FORBIDDEN_ATTRS):
            raise Refused("на уровне «Обычный» нельзя {}: файлы, процессы и импорт-экспорт запрещены".format(node.attr))
    return compile(tree, "<qn>", "exec")


def run_code(params):
    code = params.get("code")
    if not isinstance(code, str) or not code.strip():
        raise Refused("код пустой")
    if BRIDGE.trust == "inspect":
        raise Refused("на уровне доверия «Осмотр» код не исполняется — уровень меняется в панели аддона")
    if BRIDGE.trust == "full":
        compiled = compile(code, "<qn>", "exec")
        space = {"__name__": "__qn__", "bpy": bpy}
    else:
        compiled = check_scene_code(code)
        builtins = dict(SAFE_BUILTINS)
        builtins["__import__"] = guarded_import
        space = {"__name__": "__qn__", "__builtins__": builtins, "bpy": bpy}
    BRIDGE.code_runs += 1
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compiled, space)
    # The program's own scripts answer through _result; other code through result.
    if "_result" in space:
        return plain(space["_result"])
    return {"result": plain(space.get("result")), "output": out.getvalue()[-4000:]}


def list_jobs(_params):
    return {"jobs": [{k: v for k, v in job.items() if k != "result"} for job in BRIDGE.jobs[-20:]]}


def job_status(params):
    wanted = params.get("job_id")
    for job in BRIDGE.jobs:
        if job["id"] == wanted:
            return job
    raise Refused("задания {} нет".format(wanted))


HANDLERS = {
    "get_bridge_info": bridge_info,
    "app_home": app_home,
    "get_scene_info": scene_info,
    "get_object_info": object_info,
    "get_viewport_screenshot": viewport_shot,
    "inspect_api": inspect_api,
    "execute_code": run_code,
    "list_jobs": list_jobs,
    "get_job_status": job_status,
}


def answer(request):
    """Runs one request on Blender's main thread; the answer object."""
    BRIDGE.count += 1
    if not isinstance(request, dict):
        return {"status": "error", "message": "запрос должен быть объектом"}
    kind = request.get("type")
    params = request.get("params") if isinstance(request.get("params"), dict) else {}
    handler = HANDLERS.get(kind)
    if handler is None:
        return {"status": "error", "message": "неизвестный запрос: {}".format(kind)}
    job = None
    if kind == "execute_code":
        job = {"id": "job-{}".format(len(BRIDGE.jobs) + 1), "state": "running", "started": time.time()}
        BRIDGE.jobs.append(job)
    try:
        result = handler(params)
    except Refused as e:
        reply = {"status": "error", "message": str(e)}
    except Exception as e:
        lines = traceback.format_exception_only(type(e), e)
        reply = {"status": "error", "message": "".join(lines).strip()}
    else:
        reply = {"status": "success", "result": result}
    if job is not None:
        job["state"] = "done" if reply["status"] == "success" else "error"
        job["ended"] = time.time()
        job["message"] = reply.get("message", "")
        job["result"] = reply.get("result")
    return reply


# ---- The socket side, on its own thread -------------------------------------

def read_request(conn):
    decoder = json.JSONDecoder()
    data = b""
    conn.settimeout(10.0)
    while len(data) <= MAX_REQUEST:
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        try:
            value, _end = decoder.raw_decode(text.lstrip())
            return value
        except ValueError:
            continue
    raise ValueError("запрос оборван или слишком велик")


def serve_connection(conn):
    with conn:
        try:
            request = read_request(conn)
        except Exception as e:
            reply = {"status": "error", "message": "не разобран запрос: {}".format(e)}
        else:
            done = threading.Event()
            slot = {}
            BRIDGE.requests.put((request, slot, done))
            if done.wait(ANSWER_WAIT):
                reply = slot["reply"]
            else:
                # Not a success: the work goes on, and its job keeps the outcome.
                job = BRIDGE.jobs[-1]["id"] if BRIDGE.jobs else ""
                reply = {"status": "running", "result": {"job_id": job, "state": "running"},
                         "message": "Blender ещё выполняет {}; его итог — в get_job_status".format(job)}
        try:
            conn.sendall(json.dumps(reply, ensure_ascii=False, allow_nan=False, default=repr).encode("utf-8"))
        except (OSError, ValueError):
            pass


def listen(server):
    server.settimeout(0.5)
    while not BRIDGE.stop.is_set():
        try:
            conn, _addr = server.accept()
        except socket.timeout:
            continue
        except OSError:
            break
        threading.Thread(target=serve_connection, args=(conn,), daemon=True).start()
    server.close()


def start_server(port, trust):
    stop_server()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((HOST, port))
    server.listen(8)
    BRIDGE.port = port
    BRIDGE.trust = trust
    BRIDGE.stop.clear()
    BRIDGE.server = server
    BRIDGE.thread = threading.Thread(target=listen, args=(server,), daemon=True, name="qn-bridge")
    BRIDGE.thread.start()


def stop_server():
    BRIDGE.stop.set()
    if BRIDGE.thread is not None:
        BRIDGE.thread.join(2.0)
    BRIDGE.thread = None
    BRIDGE.server = None


def work_queue(wait=0.0):
    """Answers the waiting requests; on the main thread only."""
    while True:
        try:
            request, slot, done = BRIDGE.requests.get(timeout=wait) if wait else BRIDGE.requests.get_nowait()
        except queue.Empty:
            return
        slot["reply"] = answer(request)
        done.set()
        wait = 0.0


def timer_tick():
    if not BRIDGE.running():
        return None
    work_queue()
    return 0.05


# ---- The panel in the 3D viewport's sidebar ----------------------------------

def on_trust(self, _context):
    BRIDGE.trust = self.qn_bridge_trust


class QN_OT_bridge_allow(bpy.types.Operator):
    bl_idname = "qn_bridge.allow"
    bl_label = "Разрешить подключение"
    bl_description = "Слушать порт на 127.0.0.1, пока Blender открыт"

    def execute(self, context):
        wm = context.window_manager
        try:
            start_server(int(wm.qn_bridge_port), wm.qn_bridge_trust)
        except OSError as e:
            BRIDGE.last_error = str(e)
            self.report({"ERROR"}, "порт {} не открылся: {}".format(wm.qn_bridge_port, e))
            return {"CANCELLED"}
        BRIDGE.last_error = ""
        if not bpy.app.timers.is_registered(timer_tick):
            bpy.app.timers.register(timer_tick, persistent=True)
        return {"FINISHED"}


class QN_OT_bridge_close(bpy.types.Operator):
    bl_idname = "qn_bridge.close"
    bl_label = "Закрыть подключение"

    def execute(self, _context):
        stop_server()
        return {"FINISHED"}


class QN_OT_bridge_update(bpy.types.Operator):
    bl_idname = "qn_bridge.update"
    bl_label = "Поставить аддон из приложения"
    bl_description = "Установить файл аддона, который лежит рядом с QN Veduzade"

    def execute(self, _context):
        source = BRIDGE.home.get("addon_source", "")
        if not source or not os.path.isfile(source):
            self.report({"ERROR"}, "приложение не сообщило, где лежит аддон")
            return {"CANCELLED"}
        bpy.ops.preferences.addon_install(filepath=source, overwrite=True)
        self.report({"INFO"}, "аддон обновлён — перезапустите Blender")
        return {"FINISHED"}


class QN_PT_bridge(bpy.types.Panel):
    bl_label = "QN Bridge"
    bl_space_type = "VIEW_3D"
    bl_region_type = "UI"
    bl_category = "QN"

    def draw(self, context):
        wm = context.window_manager
        layout = self.layout
        layout.prop(wm, "qn_bridge_port", text="Порт")
        layout.label(text="Уровень доверия:")
        layout.prop(wm, "qn_bridge_trust", expand=True)
        for level, label, can in TRUST_LEVELS:
            if level == wm.qn_bridge_trust:
                layout.label(text=can)
        if BRIDGE.running():
            layout.label(text="Слушаю {}:{}".format(HOST, BRIDGE.port), icon="LINKED")
            layout.operator("qn_bridge.close")
        else:
            layout.operator("qn_bridge.allow")
        if BRIDGE.last_error:
            layout.label(text=BRIDGE.last_error, icon="ERROR")
        if BRIDGE.home.get("addon_source"):
            layout.label(text="QN Veduzade {}".format(BRIDGE.home.get("app_version", "")))
            layout.operator("qn_bridge.update")


CLASSES = (QN_OT_bridge_allow, QN_OT_bridge_close, QN_OT_bridge_update, QN_PT_bridge)


def register():
    bpy.types.WindowManager.qn_bridge_port = bpy.props.IntProperty(
        name="Порт", default=DEFAULT_PORT, min=1, max=65535)
    bpy.types.WindowManager.qn_bridge_trust = bpy.props.EnumProperty(
        name="Уровень доверия",
        items=[(level, label, can) for level, label, can in TRUST_LEVELS],
        default="normal", update=on_trust)
    for cls in CLASSES:
        bpy.utils.register_class(cls)


def unregister():
    stop_server()
    if bpy.app.timers.is_registered(timer_tick):
        bpy.app.timers.unregister(timer_tick)
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)
    del bpy.types.WindowManager.qn_bridge_port
    del bpy.types.WindowManager.qn_bridge_trust


# ---- Serving from a background Blender ----------------------------------------

def serve_foreground(argv):
    port = int(argv[argv.index("--serve") + 1])
    trust = argv[argv.index("--trust") + 1] if "--trust" in argv else "normal"
    if trust not in [level for level, _label, _can in TRUST_LEVELS]:
        raise SystemExit("unknown trust level: {}".format(trust))
    start_server(port, trust)
    print("[qn-bridge] serving {}:{} trust={}".format(HOST, port, trust), flush=True)
    while BRIDGE.running():
        work_queue(wait=0.2)


if __name__ == "__main__":
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if "--serve" in args:
        serve_foreground(args)
    else:
        register()
