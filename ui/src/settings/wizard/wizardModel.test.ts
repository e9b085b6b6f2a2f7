import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import {
  applyWizardResult,
  closeWizard,
  finishRows,
  finishText,
  initialWizardState,
  stashWizardState,
  stepHint,
  stepNumber,
  takeStashedWizardState,
  wizardSteps,
  type WizardState,
} from "./wizardModel";

const state = (patch: Partial<WizardState> = {}): WizardState => ({ ...initialWizardState(undefined), folder: "/home/u/QN", ...patch });

describe("wizard steps", () => {
  it("counts the steps between welcome and finish", () => {
    const steps = wizardSteps(false);
    expect(steps).toEqual(["welcome", "mode", "folder", "ffmpeg", "finish"]);
    expect(stepNumber(steps, "welcome")).toBeNull();
    expect(stepNumber(steps, "ffmpeg")).toEqual({ n: 3, of: 3 });
    expect(stepNumber(wizardSteps(true), "ffmpeg")).toEqual({ n: 4, of: 4 });
  });

  it.each([
    ["no folder", { folder: "" }, "Выберите папку для сохранений — в ней будут жить документы и медиатека"],
    ["no folder, backup on", { folder: " ", backupOn: true }, "Выберите папку для сохранений — в ней будут жить документы и медиатека"],
    ["backup on without its folder", { backupOn: true, backupFolder: "" }, "Укажите резервную папку — или выключите дублирование"],
    ["backup on with its folder", { backupOn: true, backupFolder: "/mnt/b" }, null],
    ["folder, backup off", {}, null],
  ] as const)("folder step: %s", (_, patch, hint) => {
    expect(stepHint("folder", state(patch))).toBe(hint);
  });

  it("the other steps always go on", () => {
    for (const id of ["welcome", "mode", "ffmpeg", "finish"] as const) expect(stepHint(id, state({ folder: "" }))).toBeNull();
  });
});

describe("finish step", () => {
  it.each([
    ["manual", "Указан вручную", false],
    ["found", "Найден", false],
    ["downloaded", "Скачан приложением", false],
    ["downloading", "Скачивается", true],
    ["missing", "Не найден", false],
    [null, "Не найден", false],
  ] as const)("encoder %s reads %s", (ffmpeg, row, background) => {
    const s = state({ ffmpeg });
    expect(Object.fromEntries(finishRows(s)).FFmpeg).toBe(row);
    expect(finishText(s)).toBe(background ? "Программа настроена и готова к работе. FFmpeg докачается в фоне." : "Программа настроена и готова к работе.");
  });

  it("names the mode, the storage, the backup and no neural network", () => {
    expect(finishRows(state({ mode: "design", backupOn: true }))).toEqual([
      ["Режим", "Дизайнер"],
      ["Хранилище", "/home/u/QN"],
      ["Резервная папка", "Не включена"],
      ["FFmpeg", "Не найден"],
      ["Нейросети", "Не выбраны"],
    ]);
    expect(finishRows(state({ backupOn: true, backupFolder: "/mnt/b" }))[2]).toEqual(["Резервная папка", "/mnt/b"]);
  });

  it("lists chosen networks with the assistant first and says they go on in the background", () => {
    const s = state({ ai: { assistant: true, assistantVariant: "qwen35-9b", zimage: false, qwenImage: true, qwenEdit: false } });
    expect(finishRows(s, () => "Qwen 9B")[4]).toEqual(["Нейросети", "Qwen 9B (ассистент), Qwen-Image"]);
    expect(finishText(s)).toContain(" Выбранные нейросети продолжат ставиться в фоне.");
  });
});

describe("applyWizardResult", () => {
  let data: KestrixDocument;
  const persist = vi.fn((doc: KestrixDocument) => void (data = doc));
  const store = { getState: () => ({ data, persist }) };
  beforeEach(() => {
    data = defaultDocument();
    data.settings = { ...data.settings, newProjectDir: "/old/projects", unitBackupPath: "/old/backup", ffmpegPath: "/old/ff" };
    persist.mockClear();
  });
  const settings = () => data.settings as Record<string, unknown>;

  it.each([
    ["projects folder chosen", { projectsDir: "/p" }, { newProjectDir: "/p", unitBackupOn: false, unitBackupPath: "/old/backup", ffmpegPath: "/old/ff" }],
    ["nothing chosen keeps the earlier values", {}, { newProjectDir: "/old/projects", unitBackupOn: false, unitBackupPath: "/old/backup", ffmpegPath: "/old/ff" }],
    ["backup on with a folder", { backupOn: true, backupFolder: "/b" }, { unitBackupOn: true, unitBackupPath: "/b" }],
    ["backup on without a folder", { backupOn: true, backupFolder: "" }, { unitBackupOn: false, unitBackupPath: null }],
    ["a file picked by hand", { ffmpeg: "manual", ffmpegPath: "/opt/ff/bin/ffmpeg" }, { ffmpegPath: "/opt/ff/bin/ffmpeg" }],
    ["an encoder found by itself", { ffmpeg: "found" }, { ffmpegPath: "/old/ff" }],
  ] as const)("%s", (_, patch, expected) => {
    expect(applyWizardResult(store, state(patch))).toBe(true);
    expect(persist).toHaveBeenCalledOnce();
    expect(settings()).toMatchObject({ wizardDone: true, appMode: "manage", ...expected });
  });

  it("earlier values missing become null", () => {
    data.settings = { ...data.settings, newProjectDir: undefined, unitBackupPath: undefined };
    applyWizardResult(store, state());
    expect(settings()).toMatchObject({ newProjectDir: null, unitBackupPath: null });
  });

  it("the design mode turns the five areas on when none is, and the first becomes active", () => {
    data.settings.workspacesEnabled = { notes: false, canvas: false, edit: false, three: false, review: false };
    data.workspaces = { ...data.workspaces, active: "manage" } as KestrixDocument["workspaces"];
    applyWizardResult(store, state({ mode: "design" }));
    expect(persist).toHaveBeenCalledOnce();
    expect(data.settings.appMode).toBe("design");
    expect(data.settings.workspacesEnabled).toEqual({ notes: true, canvas: true, edit: true, three: true, review: true });
    expect((data.workspaces as Record<string, unknown>).active).toBe("notes");
  });

  it("the design mode keeps the areas the user has on", () => {
    data.settings.workspacesEnabled = { notes: false, canvas: false, edit: true, three: false, review: false };
    applyWizardResult(store, state({ mode: "design" }));
    expect(data.settings.workspacesEnabled.notes).toBe(false);
    expect((data.workspaces as Record<string, unknown>).active).toBe("edit");
  });

  it("closing changes only wizardDone; nothing applies without a document", () => {
    data.settings.wizardDone = false;
    const before = structuredClone(data);
    closeWizard(store);
    expect(data).toEqual({ ...before, settings: { ...before.settings, wizardDone: true } });
    data = null as unknown as KestrixDocument;
    persist.mockClear();
    expect(applyWizardResult(store, state())).toBe(false);
    expect(persist).not.toHaveBeenCalled();
  });

  it("a stashed state is handed out once", () => {
    const s = state({ mode: "design" });
    stashWizardState(s);
    expect(takeStashedWizardState()).toBe(s);
    expect(takeStashedWizardState()).toBeNull();
  });
});
