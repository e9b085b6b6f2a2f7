// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: async () => () => undefined }));

const { chosenModels, engineOffer, startWizardInstalls, tickAssistant } = await import("./aiStep");
const { resetDownloadsForTests } = await import("../../core/downloads");
const { initialWizardState } = await import("./wizardModel");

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
