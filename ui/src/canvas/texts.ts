// The board's texts by their short key, values as {v0}, {v1}…
import { translate } from "../core/texts";

export function cvText(key: string, ...values: unknown[]): string {
  const params: Record<string, unknown> = {};
  values.forEach((v, i) => (params[`v${i}`] = v));
  return translate(`cv.${key}`, params);
}
