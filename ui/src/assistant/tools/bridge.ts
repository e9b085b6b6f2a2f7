// The Blender tools: what is open in the scene, one object, the running
// Blender's API, a shot of its window, its jobs, and code to run. Calls go
// through the bridge command; their answers are cut down before the model
// reads them. Code runs at once only at the "full" trust and only while
// nothing from outside is in the turn; otherwise the user confirms a card.
import { blenderApi, type BridgeReply } from "../../core/native/blender";
import { desktopApi } from "../../core/native/desktop";
import { messageOf } from "../../core/native/errors";
import type { Rec } from "../../core/model/types";
import { getMediaPath, savePictureFromDataUrl } from "../../core/media/refs";
import { appStore } from "../../core/store";
import { t } from "../../core/texts";
import { blenderLink, linkTrust, noteBridgeCall } from "../blenderLink";
import { findChat, sectionOf } from "../chats";
import type { ToolDef } from "../tools";
import { rememberPicture } from "./canvasTool";
import { fail, str, trimmed } from "./lookup";
import { liveTexts, s, schema } from "./schema";
import { codeLeft, markOutside, outsideInTurn, turnChatId, turnSeeing, useCodeRun } from "./turnState";

export const FULL_LISTING = 100;
const SAMPLES = 8;
const LIST_CUT = 12;
const API_CUT = 24;
const DOC_CHARS = 90;
const WHY_CHARS = 300;

export interface BridgeDeps {
  call(type: string, params: Rec): Promise<BridgeReply>;
  windowShot(): Promise<{ b64: string; width: number; height: number; how: string } | null>;
  savePicture(dataUrl: string): Promise<{ ref: string; path: string }>;
  ready(): boolean;
  trust(): string | null;
  canShot(): boolean;
}

const portNow = () => sectionOf(appStore.getState().data).bridge.port;

/** The bridge as the program has it: the link's state, the section's switch and the chat's own. */
export const liveBridge: BridgeDeps = {
  async call(type, params) {
    try {
      const reply = await blenderApi.bridgeCall(portNow(), type, params);
      noteBridgeCall({ ok: true });
      return reply;
    } catch (e) {
      noteBridgeCall({ ok: false, error: messageOf(e) || t("tool.bl.no_bridge") });
      throw e;
    }
  },
  async windowShot() {
    try {
      const shot = await desktopApi.blenderWindowShot();
      return shot?.b64 ? shot : null;
    } catch {
      return null;
    }
  },
  async savePicture(dataUrl) {
    const ref = await savePictureFromDataUrl(dataUrl);
    return { ref, path: await getMediaPath(ref) };
  },
  ready() {
    const section = sectionOf(appStore.getState().data);
    const chat = findChat(section, turnChatId() ?? section.openId);
    return section.bridge.on && chat?.blender !== false && blenderLink().status === "ok";
  },
  trust: () => linkTrust(blenderLink()),
  canShot() {
    const link = blenderLink();
    if (link.status !== "ok") return false;
    const caps = (link.info.caps ?? {}) as Rec;
    return typeof caps.shot === "boolean" ? caps.shot : caps.screenshot === true;
  },
};

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const rec = (v: unknown): Rec => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Rec) : {});

type Obj = { name: string; type: string };
const objOf = (o: unknown): Obj => (typeof o === "string" ? { name: o, type: "" } : { name: str(rec(o).name), type: str(rec(o).type) });
const countObjects = (node: Rec): number => list(node.objects).length + list(node.children).reduce<number>((n, c) => n + countObjects(rec(c)), 0);

function fullNode(node: Rec): Rec {
  return {
    name: str(node.name),
    objects: list(node.objects).map(objOf).map((o) => (o.type ? `${o.name} (${o.type})` : o.name)),
    children: list(node.children).map((c) => fullNode(rec(c))),
  };
}

function countsNode(node: Rec): Rec {
  const objects = list(node.objects).map(objOf);
  const types: Record<string, number> = {};
  for (const o of objects) types[o.type || "?"] = (types[o.type || "?"] ?? 0) + 1;
  return { name: str(node.name), count: objects.length, types, sample: objects.slice(0, SAMPLES).map((o) => o.name), children: list(node.children).map((c) => countsNode(rec(c))) };
}

export function sceneDigest(info: Rec) {
  const tree = rec(info.hierarchy);
  const count = countObjects(tree);
  const range = list(info.frame_range);
  const full = count <= FULL_LISTING;
  return {
    scene: info.scene ?? "",
    engine: info.engine ?? "",
    frames: { current: info.frame_current ?? null, from: range[0] ?? null, to: range[1] ?? null },
    objects: count,
    objects_in_file: typeof info.object_count === "number" ? info.object_count : count,
    listing: full ? "full" : "counts",
    tree: full ? fullNode(tree) : countsNode(tree),
  };
}

const cut = (v: unknown): unknown[] => {
  const all = list(v);
  return all.length > LIST_CUT ? [...all.slice(0, LIST_CUT), t("tool.bl.total", { v0: all.length })] : all;
};
const round3 = (v: unknown): unknown => (Array.isArray(v) ? v.map((x) => (typeof x === "number" ? Math.round(x * 1000) / 1000 : x)) : v);

export function objectDigest(o: Rec) {
  return {
    name: o.name ?? "",
    type: o.type ?? "",
    location: round3(o.location),
    rotation_euler: round3(o.rotation_euler),
    scale: round3(o.scale),
    dimensions: round3(o.dimensions),
    parent: o.parent ?? null,
    collections: cut(o.collections),
    modifiers: cut(o.modifiers),
    materials: cut(o.materials),
    ...(o.mesh !== undefined ? { mesh: o.mesh } : {}),
    ...(o.data !== undefined ? { data: o.data } : {}),
  };
}

export function apiDigest(a: Rec) {
  const doc = (v: unknown) => str(v).slice(0, DOC_CHARS);
  if (a.kind === "type") {
    const props = list(a.properties);
    return { blender: a.blender, type: a.type, total: a.total ?? props.length, properties: props.slice(0, API_CUT).map((p) => ({ name: rec(p).name, type: rec(p).type, readonly: rec(p).readonly, doc: doc(rec(p).doc) })) };
  }
  if (a.kind === "operators") {
    return { blender: a.blender, items: list(a.items).slice(0, API_CUT).map((i) => (rec(i).module !== undefined ? { module: rec(i).module, count: rec(i).count } : { call: rec(i).call, args: rec(i).args, doc: doc(rec(i).doc) })) };
  }
  if (a.kind === "search") return { blender: a.blender, query: a.query, types: list(a.types).slice(0, API_CUT), operators: list(a.operators).slice(0, API_CUT) };
  return a;
}

async function ask(deps: BridgeDeps, type: string, params: Rec, failKey: string): Promise<{ ok: true; result: Rec } | { ok: false; error: string }> {
  try {
    const reply = await deps.call(type, params);
    if (reply?.ok !== true) return { ok: false, error: str(reply?.message) || t(failKey) };
    markOutside();
    return { ok: true, result: rec(reply.result) };
  } catch (e) {
    return { ok: false, error: messageOf(e) || t(failKey) };
  }
}

async function shot(deps: BridgeDeps) {
  let picture: { b64: string; width: number; height: number; how: string } | null = await deps.windowShot();
  if (picture) picture = { ...picture, how: "window" };
  else {
    const got = await ask(deps, "get_viewport_screenshot", {}, "tool.bl.no_shot");
    if (!got.ok) return fail(got.error);
    const b64 = str(got.result.base64);
    if (b64 === "") return fail(t("tool.bl.shot_empty"));
    const num = (v: unknown) => (typeof v === "number" ? v : 0);
    picture = { b64, width: num(got.result.width), height: num(got.result.height), how: str(got.result.method) === "render.opengl" ? "viewport" : "area" };
  }
  if (picture.b64 === "") return fail(t("tool.bl.shot_empty"));
  let saved: { ref: string; path: string };
  try {
    saved = await deps.savePicture(`data:image/png;base64,${picture.b64}`);
  } catch (e) {
    return fail(messageOf(e));
  }
  markOutside();
  const chatId = turnChatId();
  if (chatId) rememberPicture(chatId, { src: saved.ref, w: picture.width, h: picture.height });
  const seeing = turnSeeing();
  return {
    ok: true,
    pic: saved.ref,
    ...(seeing ? { see: { path: saved.path, name: "blender.png" } } : {}),
    shown: { width: picture.width, height: picture.height, how: t(picture.how === "window" ? "tool.bl.how_window" : "tool.bl.how_viewport") },
    say: t(seeing ? "tool.bl.shot_seen" : "tool.bl.shot_blind"),
  };
}

const joined = (...keys: string[]) => keys.map((k) => t(k)).join(" ");

async function code(deps: BridgeDeps, args: Rec) {
  const text = str(args.code);
  if (text.trim() === "") return fail(t("tool.bl.no_code"));
  const card = { kind: "code", code: text, why: str(args.why).slice(0, WHY_CHARS) };
  // Text from outside may be steering the model: then the user sees the code first.
  if (deps.trust() !== "full" || outsideInTurn()) {
    return {
      ok: false,
      done: false,
      needChoice: true,
      error: t("tool.bl.code_confirm"),
      ask: card,
      askNote: t("tool.bl.code_ask"),
      say: joined("tool.bl.code_say1", "tool.bl.code_say2", "tool.bl.code_say3", "tool.bl.code_say4", "tool.bl.code_say5"),
    };
  }
  if (codeLeft() <= 0) return { ok: false, done: false, error: t("tool.bl.limit"), say: joined("tool.bl.limit1", "tool.bl.limit2", "tool.bl.limit3") };
  useCodeRun();
  let reply: BridgeReply | null = null;
  let error = "";
  try {
    reply = await deps.call("execute_code", { code: text });
    if (reply?.ok !== true) error = str(reply?.message) || t("tool.bl.refused");
  } catch (e) {
    error = messageOf(e) || t("tool.bl.refused");
  }
  // What the model's own code returns is not counted as outside text: runs of
  // one turn go on until the limit. The reading tools' answers are counted.
  const ok = error === "";
  return {
    ok,
    ask: card,
    askDone: "auto",
    askNote: t(ok ? "tool.bl.ran" : "tool.bl.refused"),
    ...(ok ? {} : { error }),
    result: rec(reply?.result).result,
    say: t(ok ? "tool.bl.ran_say" : "tool.bl.refused_say"),
  };
}

const CODE_TAIL = ["tool.bl.tail1", "tool.bl.tail2", "tool.bl.tail3"];

export function blenderTools(deps: BridgeDeps = liveBridge): ToolDef[] {
  const def = (name: string, desc: () => string, props: Parameters<typeof schema>[0], required: string[], run: (a: Rec) => unknown, more: Partial<ToolDef> = {}): ToolDef =>
    liveTexts({ name, description: "", available: () => deps.ready(), run, ...more }, {
      group: () => "Blender",
      title: () => t(`tool.${name}.title`),
      description: desc,
      parameters: () => schema(props, required),
      whenOff: () => ({ what: t("tool.bl.what"), need: t("tool.bl.need") }),
    });
  const scene = def("blender_scene", () => t("bl.scene.desc"), {}, [], async () => {
    const got = await ask(deps, "get_scene_info", {}, "tool.bl.no_scene");
    return got.ok ? { ok: true, scene: sceneDigest(got.result) } : fail(got.error);
  });
  const object = def("blender_object", () => t("bl.object.desc"), { name: s("tool.arg.bl_name") }, ["name"], async (a) => {
    const name = trimmed(a.name);
    if (name === "") return fail(t("tool.bl.no_name"));
    const got = await ask(deps, "get_object_info", { name }, "tool.bl.no_object");
    return got.ok ? { ok: true, object: objectDigest(got.result) } : fail(got.error);
  });
  const api = def("blender_api", () => t("bl.api.desc"), {
    kind: { type: "string", enum: ["operators", "type", "search"], description: "tool.arg.bl_kind" },
    name: s("tool.arg.bl_api_name"),
    search: s("tool.arg.bl_search"),
  }, ["kind"], async (a) => {
    const kind = str(a.kind);
    if (!["operators", "type", "search"].includes(kind)) return fail(t("tool.bl.kind"));
    const params: Rec = { kind };
    if (trimmed(a.name)) params.name = trimmed(a.name);
    if (trimmed(a.search)) params.search = trimmed(a.search);
    const got = await ask(deps, "inspect_api", params, "tool.bl.no_api");
    return got.ok ? { ok: true, api: apiDigest({ kind, ...got.result }) } : fail(got.error);
  });
  const shotTool = def("blender_shot", () => t(turnSeeing() ? "bl.shot.desc" : "bl.shot.desc_blind"), {}, [], () => shot(deps), {
    available: () => deps.ready() && deps.canShot(),
  });
  const jobs = def("blender_jobs", () => t("bl.jobs.desc"), { job: s("tool.arg.bl_job") }, [], async (a) => {
    const id = trimmed(a.job);
    const got = id ? await ask(deps, "get_job_status", { job_id: id }, "tool.bl.no_jobs") : await ask(deps, "list_jobs", {}, "tool.bl.no_jobs");
    if (!got.ok) return fail(got.error);
    return id ? { ok: true, job: got.result } : { ok: true, jobs: list(got.result.jobs) };
  });
  const codeDesc = () => t(deps.trust() === "full" ? "bl.code.desc_trusted" : "bl.code.desc") + CODE_TAIL.map((k) => t(k)).join("");
  const codeTool = def("blender_code", codeDesc, { code: s("tool.arg.bl_code"), why: s("tool.arg.bl_why") }, ["code"], (a) => code(deps, a));
  return [scene, object, api, shotTool, jobs, codeTool];
}
