// @vitest-environment jsdom
import { act, createElement } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: async () => () => undefined }));

const { chosenModels, engineOffer, startWizardInstalls, tickAssistant } = await import("./aiStep");
const { resetDownloadsForTests } = await import("../../core/downloads");
const { initialWizardState } = await import("./wizardModel");
const { AiStep } = await import("./AiStep");

const none = initialWizardState(undefined).ai;

beforeEach(() => {
  resetDownloadsForTests();
  invoke.mockReset();
  invoke.mockResolvedValue(null);
});

describe("the wizard's local models", () => {
  it("ticking takes the card's variant unless one is chosen, unticking forgets it", () => {
    expect(tickAssistant(none, true, 24576)).toMatchObject({ assistant: true, assistantVariant: "qwen36-27b" });
    expect(tickAssistant(none, true, 0)).toMatchObject({ assistantVariant: "qwen35-9b" });
    expect(tickAssistant({ ...none, assistantVariant: "qwen36-27b" }, true, 0).assistantVariant).toBe("qwen36-27b");
    expect(tickAssistant({ ...none, assistant: true, assistantVariant: "qwen35-9b" }, false, 0)).toMatchObject({ assistant: false, assistantVariant: null });
  });

  it("asks the licences once for every chosen model, then installs the engine and each model", async () => {
    const licences = vi.fn(async () => true);
    const ai = { ...none, assistant: true, assistantVariant: "qwen36-27b", qwenEdit: true };
    expect(chosenModels(ai).map((m) => m.id)).toEqual(["qwen36-27b", "qwen-edit-inpaint"]);
    await startWizardInstalls(ai, { licences, notify: null, settings: {}, engine: true });
    expect(licences).toHaveBeenCalledTimes(1);
    expect(licences).toHaveBeenCalledWith(["qwen36-27b", "qwen-edit-inpaint"]);
    await vi.waitFor(() => expect(invoke.mock.calls.map(([c, a]) => `${c} ${a?.id ?? ""}`)).toEqual(["tool_install llama", "model_install qwen36-27b", "model_install qwen-edit-inpaint"]));
  });

  it("installs nothing when nothing is ticked or the licences are declined", async () => {
    await startWizardInstalls(none, { licences: async () => true, notify: null, settings: {}, engine: true });
    await startWizardInstalls({ ...none, zimage: true }, { licences: async () => false, notify: null, settings: {}, engine: true });
    expect(invoke).not.toHaveBeenCalled();
  });

  // The engine is promised, and fetched, only where this build has it to fetch.
  it("installs the engine with the models only when this build fetches it", async () => {
    await startWizardInstalls({ ...none, zimage: true }, { licences: async () => true, notify: null, settings: {}, engine: false });
    await vi.waitFor(() => expect(invoke.mock.calls.map(([c, a]) => `${c} ${a?.id ?? ""}`)).toEqual(["model_install z-image-turbo"]));
    const tool = (over: object) => [{ id: "sd", label: "", version: "", pinned: "", exe: "", state: "missing", auto: true }, { id: "llama", label: "", version: "", pinned: "", exe: "", state: "missing", ...over }];
    expect([engineOffer(null), engineOffer(tool({ auto: true })), engineOffer(tool({ auto: false })), engineOffer(tool({})), engineOffer(tool({ state: "ready" })), engineOffer([])]).toEqual(["asking", "auto", "none", "none", "ready", "none"]);
  });

  it("ticking the assistant skips a variant that only installs by hand", () => {
    const byHand = (id: string) => id !== "qwen36-27b";
    expect(tickAssistant(none, true, 24576, byHand).assistantVariant).toBe("qwen35-9b");
    expect(tickAssistant(none, true, 0, byHand).assistantVariant).toBe("qwen35-9b");
  });
});

describe("the step as drawn", () => {
  const view = mountRoot();
  const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
  const draw = async (answers: Record<string, unknown>) => {
    invoke.mockImplementation(async (cmd: string) => answers[cmd] ?? null);
    const patch = vi.fn();
    const state = { ...initialWizardState(undefined), ai: { ...none, assistant: true, assistantVariant: "qwen35-9b" } };
    await view.renderAsync(createElement(AiStep, { state, patch }));
    await act(async () => undefined);
    return patch;
  };
  const catalogue = [{ id: "z-image-turbo", label: "Z", manual_url: "https://hub.example/z" }];
  const tools = (llama: object) => [{ id: "llama", state: "missing", ...llama }];

  it("shows a model nothing downloads with its page, not as something to tick, and promises no engine it cannot fetch", async () => {
    const patch = await draw({
      model_sources: { mirror: "mirror:absent", failure: "", models: [{ id: "z-image-turbo", source: "manual" }, { id: "qwen35-9b", source: "auto" }] },
      models_status: catalogue,
      tools_status: tools({ auto: false }),
    });
    const z = $('[data-wiz-ai="zimage"]')!;
    expect(z.querySelector("input")!.disabled).toBe(true);
    expect(z.textContent).toContain("Сама не скачается");
    expect(z.querySelector("[data-wiz-ai-manual]")?.getAttribute("data-wiz-ai-manual")).toBe("https://hub.example/z");
    expect($('[data-wiz-ai="qwenImage"] input')!.hasAttribute("disabled")).toBe(false);
    expect($("[data-wiz-ai-offline]")).toBeNull();
    const llama = $('[data-wiz-ai="llama"]')!;
    expect(llama.dataset.on).toBe("false");
    expect(llama.textContent).toContain("не поставляет движок");
    expect(llama.textContent).not.toContain("Ставится автоматически");
    expect(patch).not.toHaveBeenCalledWith({ engineAuto: true });
  });

  it("offline says so with a retry that asks again; an engine this build fetches is promised and installed", async () => {
    const patch = await draw({
      model_sources: { mirror: "mirror:down", failure: "net:connect", models: [{ id: "z-image-turbo", source: "offline" }] },
      models_status: catalogue,
      tools_status: tools({ auto: true }),
    });
    expect($("[data-wiz-ai-offline]")?.textContent).toMatch(/^Нет связи: /);
    expect($('[data-wiz-ai="zimage"] input')!.hasAttribute("disabled")).toBe(false);
    expect($('[data-wiz-ai="llama"]')?.textContent).toContain("Ставится автоматически");
    expect(patch).toHaveBeenCalledWith({ engineAuto: true });
    const asked = invoke.mock.calls.filter(([c]) => c === "model_sources").length;
    await act(async () => $("[data-wiz-ai-retry]")!.click());
    expect(invoke.mock.calls.filter(([c]) => c === "model_sources").length).toBe(asked + 1);
  });
});
