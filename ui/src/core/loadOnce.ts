// Parts of the interface that are fetched the first time they are needed
// (a dictionary, a parser, a window's chunk). Every caller shares one load;
// a failed one is forgotten, so the next need asks again.
import { createElement, useEffect, useReducer, useRef, type ComponentType, type ReactNode } from "react";

export interface Once<T> {
  /** The value, loading it on the first call; callers meanwhile share that load. */
  (): Promise<T>;
  /** The value once it has arrived, undefined before. */
  loaded(): T | undefined;
}

export function loadOnce<T>(load: () => Promise<T>): Once<T> {
  let value: { v: T } | null = null;
  let pending: Promise<T> | null = null;
  const get = (): Promise<T> => {
    if (value) return Promise.resolve(value.v);
    pending ??= Promise.resolve()
      .then(load)
      .then(
        (v) => {
          value = { v };
          return v;
        },
        (e: unknown) => {
          pending = null;
          throw e;
        },
      );
    return pending;
  };
  return Object.assign(get, { loaded: () => value?.v });
}

/**
 * The value of `once` for a component, undefined until it arrives: loading
 * starts on mount and the component renders again when it is done. On a
 * failure `onFailed` is called (a window closes itself, say), and the next
 * component that mounts asks again.
 */
export function useLoadOnce<T>(once: Once<T>, onFailed?: (error: unknown) => void): T | undefined {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const failed = useRef(onFailed);
  failed.current = onFailed;
  useEffect(() => {
    if (once.loaded() !== undefined) return;
    let live = true;
    once().then(
      () => live && bump(),
      (error: unknown) => {
        if (live) failed.current?.(error);
      },
    );
    return () => {
      live = false;
    };
  }, [once]);
  return once.loaded();
}

/**
 * A component whose module is fetched on its first mount; it renders nothing
 * until then. A window passes `onFailed` to close itself when the fetch fails.
 */
export function lazyPart<P extends object>(once: Once<ComponentType<P>>, name: string, onFailed?: (props: P) => void): (props: P) => ReactNode {
  function Part(props: P): ReactNode {
    const Shown = useLoadOnce(once, (e) => {
      console.warn(`${name} did not load`, e);
      onFailed?.(props);
    });
    return Shown ? createElement(Shown, props) : null;
  }
  Part.displayName = `Lazy(${name})`;
  return Part;
}
