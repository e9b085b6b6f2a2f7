// The editor's texts by their short key, values as {v0}, {v1}…
import { translate } from "../core/texts";

export function editText(key: string, ...values: unknown[]): string {
  const params: Record<string, unknown> = {};
  values.forEach((v, i) => (params[`v${i}`] = v));
  return translate(`editor.${key}`, params);
}

/** Seconds with two decimals and a real minus sign. */
export const secs2 = (v: number): string => (v < 0 ? "−" : "") + Math.abs(v).toFixed(2);
