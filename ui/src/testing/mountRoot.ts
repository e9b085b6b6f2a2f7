import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

export interface MountedRoot {
  /** The element the root renders into; attached to document.body. */
  readonly host: HTMLDivElement;
  readonly root: Root;
  /** Renders inside a synchronous act(). */
  render(node: ReactNode): void;
  /** Renders inside an async act(), so pending promises (lazy code, effects) settle first. */
  renderAsync(node: ReactNode): Promise<void>;
}

/**
 * Gives every test of the calling file (or describe) a fresh React root in a
 * host element attached to the document, unmounted and detached afterwards.
 *
 * Hooks run in registration order before each test and in reverse order after
 * it, so work that must wrap the root (fake timers, stubs) goes in hooks
 * registered before this call, and work that needs the mounted root goes in
 * hooks registered after it.
 */
export function mountRoot(): MountedRoot {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

  let host: HTMLDivElement | null = null;
  let root: Root | null = null;

  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    const mounted = root;
    if (mounted) act(() => mounted.unmount());
    host?.remove();
    root = null;
    host = null;
  });

  const live = (): { host: HTMLDivElement; root: Root } => {
    if (!host || !root) throw new Error("mountRoot: the root exists only while a test runs");
    return { host, root };
  };

  return {
    get host() {
      return live().host;
    },
    get root() {
      return live().root;
    },
    render(node) {
      const target = live().root;
      act(() => target.render(node));
    },
    async renderAsync(node) {
      const target = live().root;
      await act(async () => target.render(node));
    },
  };
}
