// The part runner shared by the families that have parts: every finished part
// is on disk at once, so a plan cut short still leaves its results.
import { errorText, json, writeQuiet } from "./io";

export interface PartReport {
  parts: Record<string, unknown>;
  errors: { name: string; error: string }[];
  [key: string]: unknown;
}

export interface PartRunner {
  report: PartReport;
  /** Runs the part when `selected` says so, stores its result or its error, rewrites the report. */
  run(name: string, body: (store: (partial: unknown) => Promise<void>) => Promise<unknown>): Promise<void>;
  save(): Promise<void>;
}

export function partRunner(file: string, report: PartReport, selected: (name: string) => boolean): PartRunner {
  const save = () => writeQuiet(file, json(report));
  return {
    report,
    save,
    async run(name, body) {
      if (!selected(name)) return;
      const store = async (partial: unknown) => {
        report.parts[name] = partial;
        await save();
      };
      try {
        report.parts[name] = await body(store);
      } catch (error) {
        report.errors.push({ name, error: errorText(error) });
      }
      await save();
    },
  };
}
