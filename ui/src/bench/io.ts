// The stand's output: every file goes through bench_write, which the native
// side keeps inside the stand's output folder.
import { machineApi } from "../core/native/shell";

export const sleep = (ms: number): Promise<void> => new Promise((done) => setTimeout(done, ms));

export const isoNow = (): string => new Date().toISOString();

export async function benchWrite(name: string, text: string): Promise<void> {
  await machineApi.benchWrite(name, text);
}

/** A write whose failure does not matter (stage lines, partial reports). */
export async function writeQuiet(name: string, text: string): Promise<void> {
  await benchWrite(name, text).catch(() => undefined);
}

export const json = (value: unknown): string => JSON.stringify(value, null, 2);

/** The error's stack, else its text. WebKit's stacks leave the message out, so it goes first then. */
export function errorText(error: unknown): string {
  if (!(error instanceof Error)) return String(error);
  const stack = error.stack ?? "";
  if (stack === "") return error.message || String(error);
  return error.message !== "" && !stack.includes(error.message) ? `${error.message}\n${stack}` : stack;
}

export const round = (value: number, places: number): number => {
  const k = 10 ** places;
  return Math.round(value * k) / k;
};

const stages: string[] = [];

/** Appends a stage line and rewrites the whole stage log. */
export async function benchStage(text: string): Promise<void> {
  stages.push(`${isoNow()} ${text}`);
  await writeQuiet("bench-stage.txt", stages.map((line) => `${line}\n`).join(""));
}

/** The stage log so far, oldest first. */
export const stageLines = (): readonly string[] => stages;
