// The plan table: the first row whose text matches runs, and names the
// report files it writes.

export type RunnerName =
  | "runGpu00All"
  | "runGpu01All"
  | "runGpu02All"
  | "runGpu03All"
  | "runGpu05All"
  | "runGpu06All"
  | "runGpu07All"
  | "runGpu08All"
  | "runGpu09All"
  | "runGpu12App"
  | "runGoldenAll"
  | "runVideoMemAll"
  | "runLaptopAll"
  | "runRealAll"
  | "runWindow"
  | "diag"
  | "runAll";

export interface PlanRow {
  runner: RunnerName;
  /** The report file; the window plan also writes its support text. */
  file: string;
  /** Only for runAll: the label filter, null for "all". */
  filter?: string | null;
}

interface Row {
  matches: (plan: string) => boolean;
  runner: RunnerName;
  file: (plan: string) => string;
}

const starts = (prefix: string) => (plan: string) => plan.startsWith(prefix);
const exactly = (...texts: string[]) => (plan: string) => texts.includes(plan);
const fixed = (file: string) => () => file;
const onOff = (family: string) => (plan: string) => `${family}${plan.startsWith(`${family}on`) ? "on" : "off"}-report.json`;

const ROWS: readonly Row[] = [
  { matches: starts("gpu00"), runner: "runGpu00All", file: fixed("gpu00-report.json") },
  { matches: starts("gpu01"), runner: "runGpu01All", file: fixed("gpu01-report.json") },
  { matches: starts("gpu02"), runner: "runGpu02All", file: fixed("gpu02-report.json") },
  { matches: starts("gpu03"), runner: "runGpu03All", file: fixed("gpu03-report.json") },
  { matches: starts("gpu05"), runner: "runGpu05All", file: fixed("gpu05-report.json") },
  { matches: starts("gpu06"), runner: "runGpu06All", file: onOff("gpu06") },
  { matches: starts("gpu07"), runner: "runGpu07All", file: onOff("gpu07") },
  { matches: starts("gpu08"), runner: "runGpu08All", file: (p) => `${p.startsWith("gpu08b") ? "gpu08b" : "gpu08a"}-report.json` },
  { matches: exactly("gpu09"), runner: "runGpu09All", file: fixed("gpu09-report.json") },
  { matches: exactly("gpu12"), runner: "runGpu12App", file: fixed("gpu12app-report.json") },
  { matches: exactly("golden", "goldenon", "goldenonwc"), runner: "runGoldenAll", file: fixed("golden-report.json") },
  { matches: starts("videomem"), runner: "runVideoMemAll", file: fixed("videomem-report.json") },
  { matches: starts("laptop"), runner: "runLaptopAll", file: fixed("laptop-report.json") },
  { matches: starts("real"), runner: "runRealAll", file: fixed("real-report.json") },
  { matches: exactly("window"), runner: "runWindow", file: fixed("window-report.json") },
  { matches: exactly("diag"), runner: "diag", file: fixed("bench-report.json") },
];

export const SUPPORT_REPORT_FILE = "support-report.txt";

export function planRow(plan: string): PlanRow {
  const row = ROWS.find((r) => r.matches(plan));
  if (row) return { runner: row.runner, file: row.file(plan) };
  return { runner: "runAll", file: "bench-report.json", filter: plan === "all" ? null : plan };
}
