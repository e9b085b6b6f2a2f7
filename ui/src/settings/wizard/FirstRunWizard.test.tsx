// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { fakeStore } from "../../testing/fakeStore";
import { mountRoot } from "../../testing/mountRoot";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: async () => () => undefined }));

const { StorageRootGate } = await import("../../frame/gates/StorageRootGate");
const { WizardGate } = await import("../../frame/gates/WizardGate");
const { stashWizardState, takeStashedWizardState, initialWizardState } = await import("./wizardModel");
const { reloadFfmpegStatus } = await import("../../core/native/media");

let root: string | null;
let init: (path: string) => unknown;
function nativeSide(extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd in extra) return extra[cmd]!(args);
    if (cmd === "get_storage_root") return root;
    if (cmd === "init_storage_root") return init(args.path as string);
    if (cmd === "plugin:path|resolve_directory") return "/home/u/Documents";
    if (cmd === "qnproject_home") return "/home/u/Documents/QN Veduzade";
    if (cmd === "ffmpeg_status") return { available: true, ffmpeg: "/usr/bin/ffmpeg", version: "ffmpeg version 5.1.8-0+deb12u1 Copyright", origin: "path", encoders: [], sw: [], error: null };
    if (cmd === "ffmpeg_offer") return { have: true, can_download: false, version: "", bytes: 0, have_version: "", update: false };
    return null;
  });
}

beforeEach(() => {
  invoke.mockReset();
  root = null;
  init = (path) => {
    root = path;
    return null;
  };
  takeStashedWizardState();
});
const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const click = async (sel: string) => {
  const el = $(sel);
  if (!el) throw new Error(`no ${sel}`);
  await act(async () => el.click());
};
const settle = () => act(async () => undefined);
const step = () => $("[data-wizard-step]")?.dataset.wizardStep;
const escape = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));

describe("StorageRootGate", () => {
  it("walks a first start to its end and renders the children once a root exists", async () => {
    nativeSide({ pick_directory: () => "/data/QN" });
    await reloadFfmpegStatus();
    await view.renderAsync(<StorageRootGate>{(r) => <div data-app={r} />}</StorageRootGate>);
    await settle();
    expect(step()).toBe("welcome");
    expect($("[data-wiz-close]")).toBeNull();
    await escape();
    expect(step()).toBe("welcome");
    expect($("[data-wiz-stepline]")?.textContent).toBe("");

    await click("[data-wiz-next]");
    expect($("[data-wiz-stepline]")?.textContent).toBe("Шаг 1 из 3");
    await click('[data-wiz-mode="design"]');
    await click("[data-wiz-next]");
    expect(step()).toBe("folder");
    await settle();
    const next = $("[data-wiz-next]") as HTMLButtonElement;
    expect(next.disabled).toBe(true);
    expect(next.title).toBe("Выберите папку для сохранений — в ней будут жить документы и медиатека");
    expect($('[data-wiz-path="projects"]')?.textContent).toBe("/home/u/Documents/QN Veduzade");

    await click('[data-wiz-browse="storage"]');
    await settle();
    expect($('[data-wiz-path="storage"]')?.textContent).toBe("/data/QN");
    await act(async () => ($("[data-wiz-backup]") as HTMLInputElement).click());
    expect(next.title).toBe("Укажите резервную папку — или выключите дублирование");
    await act(async () => ($("[data-wiz-backup]") as HTMLInputElement).click());
    expect(next.disabled).toBe(false);

    await click("[data-wiz-next]");
    await settle();
    expect($("[data-wiz-ff-state]")?.textContent).toBe("Найдена · 5.1.8-0+deb12u1");
    await click("[data-wiz-next]");
    expect(step()).toBe("finish");
    expect($("[data-wiz-finish]")?.textContent).toContain("ДизайнерХранилище/data/QN");
    expect($("[data-wiz-finish]")?.textContent).toContain("FFmpegНайден");

    await click("[data-wiz-next]");
    await settle();
    expect($("[data-app]")?.dataset.app).toBe("/data/QN");
    expect(takeStashedWizardState()).toMatchObject({ mode: "design", folder: "/data/QN", ffmpeg: "found" });
  });

  it("with the catalogue answering shows the local-model step, its sizes and the chosen variant at the finish", async () => {
    const catalogue = [{ id: "qwen-image-2512", label: "Qwen-Image", state: "missing", assets: [{ name: "a", present: false, bytes: 8.5 * 1024 ** 3 }] }];
    nativeSide({ pick_directory: () => "/data/QN", models_status: () => catalogue, gpu_info: () => ({ vram_mb: 8192, name: "RX 6600", source: "drm" }) });
    await reloadFfmpegStatus();
    await view.renderAsync(<StorageRootGate>{(r) => <div data-app={r} />}</StorageRootGate>);
    await settle();
    await click("[data-wiz-next]");
    expect($("[data-wiz-stepline]")?.textContent).toBe("Шаг 1 из 4");
    await click("[data-wiz-next]");
    await click('[data-wiz-browse="storage"]');
    await settle();
    await click("[data-wiz-next]");
    expect(step()).toBe("ai");
    expect($('[data-wiz-ai="qwenImage"]')?.textContent).toContain("~8 ГБ");
    expect($('[data-wiz-ai="assistant"]')?.textContent).toContain("5.3 ГБ – 15.7 ГБ");
    expect($('[data-wiz-ai="zimage"]')?.textContent).toContain("~6 ГБ");
    expect($('[data-wiz-ai="llama"]')).toBeNull();
    await act(async () => ($('[data-wiz-ai="assistant"] input') as HTMLInputElement).click());
    await settle();
    expect($('[data-wiz-variant="qwen35-9b"]')?.getAttribute("aria-checked")).toBe("true");
    expect($("[data-wiz-vram]")?.textContent).toBe("Определили у вас: 8 ГБ видеопамяти (RX 6600). Если у вас больше — выбирайте старшую модель, она точнее.");
    expect($('[data-wiz-ai="llama"] input')?.hasAttribute("disabled")).toBe(true);
    await click("[data-wiz-next]");
    await settle();
    await click("[data-wiz-next]");
    expect($("[data-wiz-finish-text]")?.textContent).toContain("Выбранные нейросети продолжат ставиться в фоне.");
    expect($("[data-wiz-finish]")?.textContent).toContain("НейросетиQwen 3.5 9B (ассистент)");
  });

  it("a folder that cannot be prepared keeps the step with the error line", async () => {
    init = () => {
      throw new Error("No space (os error 28)");
    };
    nativeSide({ pick_directory: () => "/full" });
    await view.renderAsync(<StorageRootGate>{() => <div data-app />}</StorageRootGate>);
    await settle();
    await click("[data-wiz-next]");
    await click("[data-wiz-next]");
    await click('[data-wiz-browse="storage"]');
    await settle();
    expect($("[data-wiz-folder-error]")?.textContent).toBe("Папку не удалось подготовить: на диске не осталось места");
    expect($('[data-wiz-path="storage"]')?.textContent).toBe("Папка ещё не выбрана");
    expect(($("[data-wiz-next]") as HTMLButtonElement).disabled).toBe(true);
  });

  it("with a root renders the children at once", async () => {
    root = "/r";
    nativeSide();
    await view.renderAsync(<StorageRootGate>{(r) => <div data-app={r} />}</StorageRootGate>);
    await settle();
    expect($("[data-app]")?.dataset.app).toBe("/r");
    expect($("[data-screen='wizard']")).toBeNull();
  });
});

describe("WizardGate", () => {
  const doc = (patch: Record<string, unknown>): KestrixDocument => {
    const d = defaultDocument();
    return { ...d, settings: { ...d.settings, ...patch } };
  };

  it("applies a stashed state once instead of showing the wizard", async () => {
    nativeSide();
    const store = fakeStore(doc({ wizardDone: false }));
    const persist = vi.spyOn(store.getState(), "persist");
    stashWizardState({ ...initialWizardState(undefined), folder: "/r", backupOn: true, backupFolder: "/b" });
    await view.renderAsync(<WizardGate store={store} />);
    await settle();
    expect($("[data-screen='wizard']")).toBeNull();
    expect(store.getState().data?.settings).toMatchObject({ wizardDone: true, unitBackupOn: true, unitBackupPath: "/b" });
    expect(persist).toHaveBeenCalledTimes(1);
    expect(takeStashedWizardState()).toBeNull();
  });

  it("shows the closable wizard while wizardDone is not true; closing changes only wizardDone", async () => {
    nativeSide();
    const store = fakeStore(doc({ wizardDone: false, appMode: "design" }));
    const before = store.getState().data!;
    await view.renderAsync(<WizardGate store={store} />);
    await settle();
    expect($("[data-wiz-close]")?.textContent).toBe("Закрыть ✕");
    await click("[data-wiz-next]");
    expect($('[data-wiz-mode="design"]')?.getAttribute("aria-checked")).toBe("true");
    await escape();
    expect($("[data-screen='wizard']")).toBeNull();
    expect(store.getState().data).toEqual({ ...before, settings: { ...before.settings, wizardDone: true } });
  });
});
