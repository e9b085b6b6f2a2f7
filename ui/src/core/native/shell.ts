// Typed calls of the shell's own commands: background jobs, quitting, the
// tray, the action log, the network report and the machine queries.
import { invoke } from "../bridge";

export const shellApi = {
  allowAssetPath: (path: string) => invoke<void>("allow_asset_path", { path }),
  jobClaim: (key: string) => invoke<unknown>("job_claim", { key }),
  jobPeek: (key: string) => invoke<unknown>("job_peek", { key }),
  jobPending: () => invoke<unknown>("job_pending"),
  jobAck: (key: string) => invoke<unknown>("job_ack", { key }),
  abortJob: (key: string) => invoke<unknown>("abort_job", { key }),
  quitApp: () => invoke<void>("quit_app"),
  qnprojectPending: () => invoke<string[]>("qnproject_pending"),
  setTrayPomodoroLabel: (text: string) => invoke<void>("set_tray_pomodoro_label", { text }),
  hangSelftest: (secs?: number) => invoke<unknown>("hang_selftest", { secs: secs ?? null }),
  /** The first usable frame is on screen; `marks` are the page's stamps (Unix ms), the last one that frame. */
  /** The theme now on the document, kept for the next start's first frame. */
  windowTheme: (kind: "dark" | "light", properties: Record<string, string>) => invoke<void>("window_theme", { kind, properties }),
  startupReady: (marks: { name: string; at: number }[]) => invoke<void>("startup_ready", { marks }),
};

export interface ActionEntry {
  [key: string]: unknown;
}

export const actionLogApi = {
  push: (entries: ActionEntry[]) => invoke<void>("actionlog_push", { entries }),
  snapshot: () => invoke<unknown>("actionlog_snapshot"),
  clear: () => invoke<void>("actionlog_clear"),
  /** The diagnostic snapshot for support and reports. */
  diag: (area: string, context: Record<string, number | string>) =>
    invoke<DiagSnapshot>("actionlog_diag", { area, context }),
};

/** What `actionlog_diag` answers: coarse facts of the machine and the log. */
export interface DiagSnapshot {
  schema: number;
  app_version: string;
  os: string;
  gpu: string;
  cpu: Record<string, string | number | null>;
  tz: number;
  area: string;
  context: Record<string, number | string>;
  actions: ActionEntry[];
}

export const netApi = {
  report: () => invoke<unknown>("net_report"),
};

export interface EnginePrefs {
  isolation?: boolean | null;
  render?: boolean | null;
  canvas?: boolean | null;
  neuroAvoid?: string | null;
}

export const machineApi = {
  clipboardSeq: () => invoke<number>("clipboard_seq"),
  readClipboardFilePaths: () => invoke<string[]>("read_clipboard_file_paths"),
  readClipboardImageFile: (path: string) => invoke<unknown>("read_clipboard_image_file", { path }),
  logAudioMissing: (label: string) => invoke<void>("log_audio_missing", { label }),
  logCanvasDiag: (code: string, detail: string) => invoke<void>("log_canvas_diag", { code, detail }),
  logGenResult: (key: string, name: string, size: number) => invoke<void>("log_gen_result", { key, name, size }),
  modelsLocalGenSupported: () => invoke<boolean>("models_local_gen_supported"),
  benchOn: () => invoke<boolean>("bench_on"),
  benchPlan: () => invoke<unknown>("bench_plan"),
  benchMediaDir: () => invoke<string | null>("bench_media_dir"),
  benchMediaList: () => invoke<unknown>("bench_media_list"),
  benchPower: () => invoke<unknown>("bench_power"),
  benchGpu: () => invoke<unknown>("bench_gpu"),
  benchWorkset: () => invoke<unknown>("bench_workset"),
  benchMachine: () => invoke<unknown>("bench_machine"),
  benchWrite: (name: string, text: string) => invoke<unknown>("bench_write", { name, text }),
  gpuChoice: () => invoke<unknown>("gpu_choice"),
  gpuSetPref: (pref: string) => invoke<unknown>("gpu_set_pref", { pref }),
  gpuNoteWarned: (renderer: string) => invoke<unknown>("gpu_note_warned", { renderer }),
  enginePrefs: (prefs: EnginePrefs) => invoke<unknown>("engine_prefs", { ...prefs }),
  neuroOtherFailed: () => invoke<boolean>("neuro_other_failed"),
  spellcheckSupported: (lang: string) => invoke<boolean>("spellcheck_supported", { lang }),
  noticesPath: () => invoke<string | null>("notices_path"),
  titlebarDoubleClickAction: () => invoke<string>("titlebar_double_click_action"),
  diskPlaces: () => invoke<unknown>("disk_places"),
};
