// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";

const invoke = vi.fn();
let progress: ((e: { payload: unknown }) => void) | null = null;
vi.mock("../../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async (name: string, fn: (e: { payload: unknown }) => void) => {
    if (name === "models:progress") progress = fn;
    return () => undefined;
  },
}));
vi.mock("../legal/legalState", () => ({ ensureModelLicences: async () => true }));

const { ModelsSection, GenModelsSection, FxModelsSection, UpModelsSection } = await import("./ModelSections");
const { resetDownloadsForTests } = await import("../../core/downloads");

const asset = (name: string, present: boolean, bytes: number) => ({ name, present, bytes });
let state = "missing";
const catalogue = () => [
  { id: "sd15", label: "SD 1.5", purpose: "картинки", role: "gen", install: "auto", gated: false, license: "CreativeML", state, assets: [asset("unet.bin", state === "ready", 2048), asset("vae.bin", state === "ready", 1024)], dir: "/s/files/_models/sd15" },
  { id: "flux-dev", label: "FLUX dev", role: "gen", install: "auto", gated: true, license: "FLUX-1-dev", license_url: "https://hf.co/flux", state: "partial", assets: [asset("a.bin", true, 10)], dir: "/s/m/flux" },
  { id: "rmbg", label: "RMBG", role: "effect", install: "manual", manual_url: "https://x/rmbg", license: "CC BY-NC", state: "missing", assets: [] },
  { id: "esrgan", label: "ESRGAN", role: "upscale", install: "auto", license: "BSD", state: "missing", assets: [] },
  { id: "qwen", label: "Qwen", role: "llm", install: "auto", license: "Apache", state: "missing", assets: [] },
];

beforeEach(() => {
  resetDownloadsForTests();
  invoke.mockReset();
  progress = null;
  state = "missing";
});
const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const card = (id: string) => $(`[data-mm-model="${id}"]`)!;

describe("the model manager", () => {
  it("installs with its bar moving, then reads the list again and shows the model ready", async () => {
    let finish: () => void = () => undefined;
    invoke.mockImplementation((cmd: string) => {
      if (cmd === "models_status") return Promise.resolve(catalogue());
      if (cmd === "model_install") return new Promise<void>((r) => (finish = r));
      return Promise.resolve([]);
    });
    const props = { settings: { notifyModelDone: false }, onChange: vi.fn(), onData: vi.fn() };
    // The models page: its four parts together list each model once.
    await view.renderAsync(
      <>
        <GenModelsSection {...props} />
        <UpModelsSection {...props} />
        <FxModelsSection {...props} />
        <ModelsSection {...props} />
      </>,
    );
    await act(async () => undefined);
    const listed = [...view.host.querySelectorAll<HTMLElement>("[data-mm-model]")].map((el) => el.dataset.mmModel);
    expect(listed.sort()).toEqual(["esrgan", "flux-dev", "qwen", "rmbg", "sd15"]);
    expect([...view.host.querySelectorAll<HTMLElement>("[data-mm-part=models] [data-mm-model]")].map((el) => el.dataset.mmModel)).toEqual(["qwen"]);
    expect(card("sd15").querySelector("[data-mm-state-label]")?.textContent).toBe("Не установлена");
    expect(card("flux-dev").querySelector("[data-mm-install]")?.textContent).toBe("Докачать");
    expect(card("flux-dev").textContent).toContain("источник требует принять условия");
    expect(card("rmbg").querySelector("[data-mm-manual]")).not.toBeNull();
    await act(async () => card("sd15").querySelector<HTMLElement>("[data-mm-install]")!.click());
    await vi.waitFor(() => expect(progress).not.toBeNull());
    await act(async () => progress!({ payload: { model: "sd15", asset: "unet.bin", ratio: 0.4, done: 0, total: 2 } }));
    expect(card("sd15").dataset.mmState).toBe("installing");
    expect(card("sd15").querySelector<HTMLElement>("[data-mm-progress]")?.dataset.mmProgress).toBe("40");
    expect(card("sd15").querySelector("[data-mm-install]")?.textContent).toBe("Устанавливается…");
    await act(async () => progress!({ payload: { model: "sd15", asset: "vae.bin", ratio: 0.9, done: 1, total: 2 } }));
    expect(card("sd15").querySelector<HTMLElement>("[data-mm-progress]")?.dataset.mmProgress).toBe("90");
    state = "ready";
    await act(async () => finish());
    await vi.waitFor(() => expect(card("sd15").dataset.mmState).toBe("ready"));
    expect(card("sd15").querySelector("[data-mm-state-label]")?.textContent).toBe("Готова");
    expect(card("sd15").querySelector<HTMLButtonElement>("[data-mm-install]")?.disabled).toBe(true);
    await act(async () => card("sd15").querySelector<HTMLElement>("[data-mm-remove]")!.click());
    expect(invoke).toHaveBeenCalledWith("model_remove", { id: "sd15" });
  });

  it("shows a failed install's text on its card and above the list", async () => {
    invoke.mockImplementation((cmd: string) => {
      if (cmd === "models_status") return Promise.resolve(catalogue());
      if (cmd === "model_install") return Promise.reject("нет места на диске");
      return Promise.resolve([]);
    });
    await view.renderAsync(<GenModelsSection settings={{ notifyModelDone: false }} onChange={vi.fn()} onData={vi.fn()} />);
    await act(async () => undefined);
    expect($("[data-mm-part=gen]")?.dataset.mmCount).toBe("2");
    expect($("[data-mm-tool='sd']")).not.toBeNull();
    const token = card("flux-dev").querySelector<HTMLInputElement>("[data-mm-token]")!;
    expect(token.type).toBe("password");
    await act(async () => card("flux-dev").querySelector<HTMLElement>("[data-mm-install]")!.click());
    await vi.waitFor(() => expect(card("flux-dev").querySelector("[data-mm-error]")?.textContent).toBe("нет места на диске"));
    expect($("[data-mm-first-error]")?.textContent).toBe("FLUX dev: нет места на диске");
    expect(card("flux-dev").querySelector("[data-mm-install]")?.textContent).toBe("Повторить");
  });
});
