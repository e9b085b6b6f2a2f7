// The scale ladder of a shot picture: a PNG at up to twice the size (never
// beyond 3840 on the long side), then six JPEG steps each 0.75 of the one
// before; the first result within the byte limit is the one sent.
export interface ShotStep {
  type: "png" | "jpeg";
  scale: number;
}

const LONG_MAX = 3840;
const JPEG_STEPS = 6;
const SHRINK = 0.75;

export function ladderSteps(longestSide: number): ShotStep[] {
  const first = Math.min(2, longestSide > 0 ? LONG_MAX / longestSide : 2);
  const steps: ShotStep[] = [{ type: "png", scale: first }];
  for (let i = 0, s = first; i < JPEG_STEPS; i += 1, s *= SHRINK) steps.push({ type: "jpeg", scale: s });
  return steps;
}

/** The first shot of the ladder within `limit` bytes (any when there is no limit), or a "too_large" refusal. */
export async function shootWithin<T extends { bytes: number }>(
  longestSide: number,
  limit: number | null,
  shoot: (step: ShotStep) => Promise<T>,
): Promise<T> {
  let last: T | null = null;
  for (const step of ladderSteps(longestSide)) {
    last = await shoot(step);
    if (limit === null || last.bytes <= limit) return last;
  }
  throw { code: "too_large", data: { limit_bytes: limit, size_bytes: last?.bytes ?? 0 } };
}
