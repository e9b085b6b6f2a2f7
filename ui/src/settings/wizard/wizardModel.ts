// The first-run wizard's working record and its rules, apart from drawing:
// which steps there are, when a step may go on, what its disabled button
// says, what the finish step sums up, and how the choices land in the
// document in one save.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { appModeOf, withMode, type AppMode } from "../generalModel";

export type FfmpegSeen = null | "found" | "downloaded" | "downloading" | "missing" | "manual";

export interface WizardAi {
  assistant: boolean;
  assistantVariant: string | null;
  zimage: boolean;
  qwenImage: boolean;
  qwenEdit: boolean;
}

export interface WizardState {
  mode: AppMode;
  folder: string;
  projectsDir?: string;
  backupOn: boolean;
  backupFolder: string;
  ai: WizardAi;
  ffmpeg: FfmpegSeen;
  ffmpegPath?: string;
  /** The engine comes with the models: this build fetches it and it is not there yet. */
  engineAuto?: boolean;
}

export type StepId = "welcome" | "mode" | "folder" | "ai" | "ffmpeg" | "finish";

export function initialWizardState(settings: Rec | undefined): WizardState {
  return {
    mode: appModeOf(settings),
    folder: "",
    backupOn: false,
    backupFolder: "",
    ai: { assistant: false, assistantVariant: null, zimage: false, qwenImage: false, qwenEdit: false },
    ffmpeg: null,
  };
}

/** The steps in order; `ai` only where the native side can install local models. */
export function wizardSteps(aiShown: boolean): StepId[] {
  return aiShown ? ["welcome", "mode", "folder", "ai", "ffmpeg", "finish"] : ["welcome", "mode", "folder", "ffmpeg", "finish"];
}

export const countedStep = (id: StepId): boolean => id !== "welcome" && id !== "finish";

/** The step's place among the counted steps (1-based) and their number; null for an uncounted step. */
export function stepNumber(steps: readonly StepId[], id: StepId): { n: number; of: number } | null {
  if (!countedStep(id)) return null;
  const counted = steps.filter(countedStep);
  return { n: counted.indexOf(id) + 1, of: counted.length };
}

/** Why the step may not go on yet, or null when it may. */
export function stepHint(id: StepId, s: WizardState): string | null {
  if (id === "folder") {
    if (s.folder.trim() === "") return t("wiz.folder.hint_folder");
    if (s.backupOn && s.backupFolder.trim() === "") return t("wiz.folder.hint_backup");
  }
  return null;
}

export const anyAi = (ai: WizardAi): boolean => ai.assistant || ai.zimage || ai.qwenImage || ai.qwenEdit;

const FFMPEG_ROW: Readonly<Record<string, string>> = {
  manual: "wiz.fin.ff_manual",
  found: "wiz.fin.ff_found",
  downloaded: "wiz.fin.ff_downloaded",
  downloading: "wiz.fin.ff_downloading",
};

export const AI_LABELS: readonly { key: keyof Omit<WizardAi, "assistant" | "assistantVariant">; label: string }[] = [
  { key: "zimage", label: "Z-Image Turbo" },
  { key: "qwenImage", label: "Qwen-Image" },
  { key: "qwenEdit", label: "Qwen-Image-Edit" },
];

function aiRow(ai: WizardAi, variantLabel: (id: string | null) => string): string {
  const chosen: string[] = [];
  if (ai.assistant) chosen.push(t("wiz.fin.assistant", { v0: variantLabel(ai.assistantVariant) }));
  for (const { key, label } of AI_LABELS) if (ai[key]) chosen.push(label);
  return chosen.length > 0 ? chosen.join(", ") : t("wiz.fin.ai_none");
}

/** The finish step's sentences. */
export function finishText(s: WizardState): string {
  let text = t("wiz.fin.ready");
  if (anyAi(s.ai)) text += t("wiz.fin.ai_bg");
  if (s.ffmpeg === "downloading") text += t("wiz.fin.ff_bg");
  return text;
}

/** The finish step's table: label and value per row. */
export function finishRows(s: WizardState, variantLabel: (id: string | null) => string = (id) => id ?? ""): [string, string][] {
  const backup = s.backupOn && s.backupFolder.trim() !== "" ? s.backupFolder : t("wiz.fin.backup_off");
  return [
    [t("wiz.fin.mode"), t(s.mode === "design" ? "wiz.mode.design" : "wiz.mode.manage")],
    [t("wiz.fin.storage"), s.folder],
    [t("wiz.fin.backup"), backup],
    ["FFmpeg", t(s.ffmpeg !== null && Object.hasOwn(FFMPEG_ROW, s.ffmpeg) ? FFMPEG_ROW[s.ffmpeg]! : "wiz.fin.ff_missing")],
    [t("wiz.fin.ai"), aiRow(s.ai, variantLabel)],
  ];
}

/** The document with the wizard's choices written in: the settings of the table and the mode rule. */
export function wizardResult(doc: KestrixDocument, s: WizardState): KestrixDocument {
  const before = doc.settings as unknown as Rec;
  const backupFolder = s.backupFolder.trim();
  const settings: Rec = {
    ...before,
    wizardDone: true,
    newProjectDir: s.projectsDir ?? before.newProjectDir ?? null,
    unitBackupOn: s.backupOn && backupFolder !== "",
    unitBackupPath: s.backupOn ? (backupFolder === "" ? null : backupFolder) : (before.unitBackupPath ?? null),
  };
  if (s.ffmpegPath) settings.ffmpegPath = s.ffmpegPath;
  return withMode({ ...doc, settings: settings as unknown as KestrixDocument["settings"] }, s.mode);
}

export interface WizardStore {
  getState(): { data: KestrixDocument | null; persist(doc: KestrixDocument): void };
}

/** Applies the choices in one save; false while no document is loaded. */
export function applyWizardResult(store: WizardStore, s: WizardState): boolean {
  const { data, persist } = store.getState();
  if (!data) return false;
  persist(wizardResult(data, s));
  return true;
}

/** Closing without finishing: only `wizardDone`. */
export function closeWizard(store: WizardStore): void {
  const { data, persist } = store.getState();
  if (!data) return;
  persist({ ...data, settings: { ...data.settings, wizardDone: true } });
}

// The choices made before the document could be read wait here until it has loaded.
let stashed: WizardState | null = null;

export function stashWizardState(s: WizardState): void {
  stashed = s;
}

/** The stashed choices, handed out once. */
export function takeStashedWizardState(): WizardState | null {
  const s = stashed;
  stashed = null;
  return s;
}
