// How a family picks its parts from the plan text.

const words = (plan: string): string[] => plan.split(/\s+/).filter((w) => w !== "");

/** All parts for the bare family word, else the parts whose full names are among the words. */
export function wordList(plan: string, family: string): (part: string) => boolean {
  if (plan === family) return () => true;
  const list = new Set(words(plan));
  return (part) => list.has(part);
}

/** The family word runs every part but the ones that run only when named. */
export function familyWords(plan: string, family: string, onlyNamed: readonly string[]): (part: string) => boolean {
  const list = new Set(words(plan));
  return (part) => list.has(part) || (list.has(family) && !onlyNamed.includes(part));
}

/** The kinds after the first colon, comma separated; none means every part. */
export function kindList(plan: string): (part: string) => boolean {
  const colon = plan.indexOf(":");
  const kinds = colon < 0 ? [] : plan.slice(colon + 1).split(",").map((k) => k.trim()).filter((k) => k !== "");
  if (kinds.length === 0) return () => true;
  return (part) => kinds.includes(part.split(":")[0]!);
}

/** A scene runs without a filter or when its label contains it. */
export const labelFilter = (filter: string | null) => (label: string): boolean => filter === null || label.includes(filter);
