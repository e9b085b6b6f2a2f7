// Lines of state that other parts add to every error and problem report:
// one provider per name, in the order first registered.
const providers = new Map<string, () => unknown>();

const LINE_MAX = 400;

/** Registers (or replaces in place) the provider under `name`; answers its remover. */
export function registerDiagLine(name: string, provider: () => unknown): () => void {
  providers.set(name, provider);
  return () => {
    if (providers.get(name) === provider) providers.delete(name);
  };
}

/** Every provider's text, flattened to one line of at most 400 characters; broken or empty ones give nothing. */
export function diagLines(): string[] {
  const out: string[] = [];
  for (const provider of providers.values()) {
    let value: unknown;
    try {
      value = provider();
    } catch {
      continue;
    }
    if (typeof value !== "string" || value === "") continue;
    out.push(value.replace(/[\r\n]+/g, " ").slice(0, LINE_MAX));
  }
  return out;
}

/** Forgets every provider; tests only. */
export function resetDiagLinesForTests(): void {
  providers.clear();
}
