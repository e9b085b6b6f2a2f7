// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: async () => () => undefined }));
vi.mock("../../core/app", () => ({ appVersion: async () => "0.9.296" }));

const { BlenderSection } = await import("./BlenderSection");
const { AssistantSection, BridgeSection, VoiceSection } = await import("./AssistantSettings");

function nativeSide(answers: Record<string, (args: Rec) => unknown>) {
  invoke.mockImplementation(async (cmd: string, args: Rec) => (cmd in answers ? answers[cmd]!(args) : null));
}

beforeEach(() => invoke.mockReset());
const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);

// The document after every change the section handed over.
function changes(onData: ReturnType<typeof vi.fn>, start: Rec): Rec {
  let doc = start as unknown as KestrixDocument;
  for (const [fn] of onData.mock.calls) doc = (fn as (d: KestrixDocument) => KestrixDocument)(doc);
  return doc as unknown as Rec;
}

describe("the Blender section", () => {
  it("shows what was found, stores a chosen file and forgets it with null", async () => {
    let chosen: string | null = null;
    nativeSide({
      blend_status: () =>
        chosen ? { found: true, path: chosen, source: "settings", version: "Blender 4.2.0" } : { found: true, path: "blender", source: "path", version: "Blender 3.4.1" },
      blend_set_path: (a) => void (chosen = a.path as string | null),
      pick_open_file: () => "/opt/b/blender",
    });
    const onData = vi.fn();
    await view.renderAsync(<BlenderSection settings={{}} onChange={vi.fn()} onData={onData} />);
    await act(async () => undefined);
    expect($("[data-bl-detail]")?.textContent).toBe("Blender 3.4.1 · найден в PATH");
    expect($("[data-bl-found-path]")?.textContent).toBe("blender");
    expect($("[data-bl-pick]")?.textContent).toBe("Указать файл blender…");
    await act(async () => $("[data-bl-pick]")!.click());
    // The program has no extension here: the dialog shows every file.
    expect(invoke).toHaveBeenCalledWith("pick_open_file", { title: "Где лежит Blender", filters: [{ name: "Blender", extensions: ["*"] }] });
    expect($("[data-bl-detail]")?.textContent).toBe("Blender 4.2.0 · указан вручную");
    expect(changes(onData, { settings: {} }).settings).toEqual({ blenderPath: "/opt/b/blender" });

    await view.renderAsync(<BlenderSection settings={{ blenderPath: "/opt/b/blender" }} onChange={vi.fn()} onData={onData} />);
    await act(async () => $("[data-bl-forget]")!.click());
    expect(invoke).toHaveBeenCalledWith("blend_set_path", { path: null });
    expect(invoke.mock.calls.at(-1)?.[0]).toBe("blend_status");
    expect($("[data-bl-detail]")?.textContent).toBe("Blender 3.4.1 · найден в PATH");
  });

  it("says when nothing is found", async () => {
    nativeSide({ blend_status: () => ({ found: false, path: "", source: "", version: "" }) });
    await view.renderAsync(<BlenderSection settings={{}} onChange={vi.fn()} onData={vi.fn()} />);
    await act(async () => undefined);
    expect($("[data-bl-status]")?.dataset.blStatus).toBe("missing");
  });
});

describe("the bridge section", () => {
  const info = { blender_version: "3.4.1", addon_version: "0.9", blend_file: "/w/scene.blend", trust: "normal", journal: "запросов: 1", caps_missing: ["shot"] };

  it("connects, shows the facts and offers the newer add-on", async () => {
    nativeSide({
      blender_addon_source: () => ({ bytes: 10, path: "/app/blender-addon/qn_bridge.py", version: "1.0.0" }),
      blender_bridge_call: (a) => (a.type === "get_bridge_info" ? { ok: true, result: info, message: "" } : { ok: true, result: null, message: "" }),
    });
    const onData = vi.fn();
    await view.renderAsync(<BridgeSection settings={{}} onChange={vi.fn()} onData={onData} />);
    await act(async () => undefined);
    await act(async () => {
      const port = $("[data-br-port]") as HTMLInputElement;
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(port, "70000");
      port.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => $("[data-br-connect]")!.click());
    expect($("[data-br-state]")?.dataset.brState).toBe("ok");
    expect($("[data-br-blender]")?.textContent).toBe("Blender 3.4.1 · аддон 0.9");
    expect($("[data-br-file]")?.textContent).toBe("Файл: scene.blend");
    expect($("[data-br-trust]")?.textContent).toBe("Обычный");
    expect($("[data-br-caps-missing]")?.textContent).toBe("Эта сборка Blender не умеет: shot");
    expect($("[data-br-addon-newer]")).not.toBeNull();
    expect(invoke).toHaveBeenCalledWith("blender_bridge_call", { port: 65535, type: "app_home", params: { addon_source: "/app/blender-addon/qn_bridge.py", app_version: "0.9.296" } });
    expect((changes(onData, { assistant: {} }).assistant as Rec).bridge).toEqual({ port: 65535, on: true });
  });

  it("shows a failure with its kind", async () => {
    nativeSide({
      blender_addon_source: () => Promise.reject("Файл аддона не найден рядом с приложением"),
      blender_bridge_call: () => Promise.reject({ kind: "closed", message: "порт 9877 закрыт" }),
    });
    await view.renderAsync(<BridgeSection settings={{}} onChange={vi.fn()} onData={vi.fn()} />);
    await act(async () => $("[data-br-connect]")!.click());
    expect($("[data-br-error]")?.dataset.brError).toBe("closed");
    expect($("[data-br-error]")?.textContent).toBe("порт 9877 закрыт");
    expect($("[data-br-addon]")).toBeNull();
  });
});

describe("the assistant and voice sections", () => {
  it("recommends by the card's memory and stores the first answering server", async () => {
    nativeSide({
      gpu_info: () => ({ vram_mb: 12288, name: "RTX", source: "vulkan" }),
      llama_status: () => ({ running: false, ours: false, exe: "", port: 8080, base_url: "", idle_min: 15, plan: "", ctx: 0 }),
      llm_probe: (a) => (a.baseUrl === "http://127.0.0.1:1234/v1" ? { ok: true, models: ["qwen"], error: "" } : { ok: false, models: [], error: "нет" }),
    });
    const onData = vi.fn();
    await view.renderAsync(<AssistantSection settings={{}} onChange={vi.fn()} onData={onData} />);
    await act(async () => undefined);
    expect($("[data-as-recommended]")?.dataset.asRecommended).toBe("qwen35-9b");
    expect($("[data-as-vram]")?.textContent).toContain("12.0 GB · RTX");
    await act(async () => $("[data-as-find]")!.click());
    expect($("[data-as-server-line]")?.textContent).toBe("Отвечает. Модели на сервере: qwen");
    expect(changes(onData, { settings: {} }).settings).toEqual({ llmServer: "http://127.0.0.1:1234/v1" });
    expect($("[data-eng-steps]")?.getAttribute("data-eng-steps")).toBe("download");
    // An idle choice without a stored engine still tells the native side, with no path.
    await act(async () => view.host.querySelector<HTMLElement>("[data-as-idle] button:last-child")!.click());
    expect(invoke).toHaveBeenCalledWith("llama_set_path", { path: null, idleMin: 60, ctx: 0 });
  });

  it("a chosen file that is not the engine keeps the path; the engine keeps the idle and context choices", async () => {
    let picked = "/home/u/notes.txt";
    nativeSide({
      gpu_info: () => ({ vram_mb: 0, name: "", source: "" }),
      llama_status: () => Promise.reject("no"),
      pick_open_file: () => picked,
      llama_check_path: (a) => (a.path === "/opt/llama/llama-server" ? { is_path: true, exe: "/opt/llama/llama-server", error: "" } : { is_path: true, exe: "", error: "" }),
    });
    const onData = vi.fn();
    const settings = { llamaPath: "/old/llama-server", llamaIdleMin: 5, llamaCtx: 16384 };
    await view.renderAsync(<AssistantSection settings={settings} onChange={vi.fn()} onData={onData} />);
    await act(async () => undefined);
    expect($("[data-as-engine-state]")?.dataset.asEngineState).toBe("off");
    await act(async () => $("[data-as-pick]")!.click());
    expect(invoke).toHaveBeenCalledWith("pick_open_file", { title: "Укажите llama-server", filters: [{ name: "llama-server", extensions: ["*"] }] });
    expect($("[data-as-pick-error]")?.textContent).toBe("это не движок вывода");
    expect(onData).not.toHaveBeenCalled();
    picked = "/opt/llama/llama-server";
    await act(async () => $("[data-as-pick]")!.click());
    expect(changes(onData, { settings }).settings).toEqual({ ...settings, llamaPath: "/opt/llama/llama-server" });
    expect(invoke).toHaveBeenCalledWith("llama_set_path", { path: "/opt/llama/llama-server", idleMin: 5, ctx: 16384 });
  });

  it("without a stored path, an engine the system has is named and its steps stand at the start", async () => {
    nativeSide({
      gpu_info: () => ({ vram_mb: 0, name: "", source: "" }),
      llama_status: () => ({ running: false, ours: false, exe: "/usr/bin/llama-server", port: 8080, base_url: "", idle_min: 15, plan: "", ctx: 0 }),
    });
    await view.renderAsync(<AssistantSection settings={{}} onChange={vi.fn()} onData={vi.fn()} />);
    await act(async () => undefined);
    expect($("[data-as-found]")?.textContent).toBe("Найден в системе: /usr/bin/llama-server");
    expect($("[data-as-pick]")?.textContent).toBe("Указать llama-server…");
    expect($("[data-eng-steps]")?.getAttribute("data-eng-steps")).toBe("start");
    expect($("[data-as-engine]")!.textContent).not.toMatch(/\.exe|win-vulkan|C:\\/);
  });

  it("lists the answer models with their state, weights file and warnings; the default is the section's model", async () => {
    nativeSide({ gpu_info: () => ({ vram_mb: 8192, name: "RX", source: "drm" }), models_status: () => [{ id: "qwen35-9b", state: "ready", assets: [] }], llm_weights_path: () => "/s/files/_models/qwen35-9b/w.gguf" });
    const onData = vi.fn();
    await view.renderAsync(<AssistantSection settings={{}} onChange={vi.fn()} onData={onData} />);
    await act(async () => undefined);
    const row = (id: string) => $(`[data-as-model="${id}"]`)!;
    expect(row("qwen35-9b").dataset.asModelState).toBe("ready");
    expect(row("qwen35-9b").querySelector("[data-as-weights]")?.textContent).toBe("Файл весов: /s/files/_models/qwen35-9b/w.gguf");
    // Nothing stored: the installed recommended model is the default.
    expect(row("qwen35-9b").querySelector("[data-as-default]")?.textContent).toBe("✓ по умолчанию");
    expect(row("qwen36-27b").dataset.asModelState).toBe("missing");
    expect(row("qwen36-27b").textContent).toContain("Для вашей видеопамяти этой модели мало");
    expect(row("qwen36-27b").querySelector("[data-as-install]")?.textContent).toMatch(/^Установить · 15\.7 ГБ$/);
    await act(async () => row("gpt-mirel").querySelector<HTMLElement>("[data-as-default]")!.click());
    expect((changes(onData, { settings: {} }).assistant as Rec).model).toBe("gpt-mirel");
  });

  it("checks the speech server and says when it is silent", async () => {
    nativeSide({ stt_probe: () => false });
    await view.renderAsync(<VoiceSection settings={{ sttServer: "http://127.0.0.1:8081" }} onChange={vi.fn()} onData={vi.fn()} />);
    await act(async () => $("[data-vo-check]")!.click());
    expect($("[data-vo-line]")?.textContent).toBe("По этому адресу никто не отвечает — сервер не запущен или адрес другой.");
  });
});
