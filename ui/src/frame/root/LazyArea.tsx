// Work areas whose code is fetched on first use. The component suspends
// until its module has arrived; `warm()` fetches it ahead of time. A failed
// fetch is forgotten, so the next render or warm-up simply tries again.
import { Suspense, use, type ComponentType, type ReactNode } from "react";
import { t } from "../../core/texts";
import "./LazyArea.css";

export type AreaModule<P> = { default: ComponentType<P> };

export interface LazyAreaComponent<P> {
  (props: P): ReactNode;
  displayName: string;
  /** Which area this is, for logs and tests. */
  readonly areaName: string;
  /** Starts fetching the code without rendering; resolves once it is there. */
  warm(): Promise<void>;
  /** True once the code has arrived. */
  readonly ready: boolean;
}

export function lazyArea<P extends object>(name: string, importer: () => Promise<AreaModule<P>>): LazyAreaComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let attempt: Promise<void> | null = null;
  // What a suspended render waits on: it settles only on success, so a
  // failure keeps the placeholder instead of looping straight into a retry.
  let gate: Promise<void> | null = null;

  const load = (): Promise<void> => {
    if (loaded) return Promise.resolve();
    if (attempt) return attempt;
    let run: Promise<AreaModule<P> | undefined>;
    try {
      run = Promise.resolve(importer());
    } catch (e) {
      run = Promise.reject(e);
    }
    const current = run.then((mod) => {
      const view = mod?.default;
      if (typeof view !== "function" && (typeof view !== "object" || view === null)) {
        throw new Error(`area ${name}: its module has no default component`);
      }
      loaded = view;
    });
    attempt = current;
    gate = new Promise<void>((resolve) => {
      current.then(resolve, () => undefined);
    });
    current.catch(() => {
      if (attempt === current) {
        attempt = null;
        gate = null;
      }
    });
    return current;
  };

  function LazyArea(props: P): ReactNode {
    if (!loaded) {
      void load().catch(() => undefined);
      if (!loaded) use(gate!);
    }
    const View = loaded!;
    return <View {...props} />;
  }

  const component = LazyArea as LazyAreaComponent<P>;
  component.displayName = "LazyArea";
  Object.defineProperty(component, "areaName", { value: name });
  Object.defineProperty(component, "ready", { get: () => loaded !== null });
  component.warm = () => load();
  return component;
}

/** Shown while an area's code is on its way: its label above a sweeping bar. */
export function AreaLoading({ label }: { label: string }) {
  return (
    <div className="qn-lazy" data-area-loading={label} role="status" aria-label={`${label} · ${t("area.loading")}`}>
      <div className="qn-lazy__label">{label}</div>
      <div className="qn-lazy__bar" aria-hidden="true" />
    </div>
  );
}

/** The suspense boundary a lazy area is mounted in. */
export function AreaSuspense({ label, children }: { label: string; children: ReactNode }) {
  return <Suspense fallback={<AreaLoading label={label} />}>{children}</Suspense>;
}
