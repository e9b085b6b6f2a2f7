// The outermost provider: puts the active area's theme onto the document and
// tells the interface when to mount afresh, because components that read
// colours while rendering would otherwise keep the old ones.
import { createContext, type ReactNode, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Rec } from "../../core/model/types";
import { setHotkeyOverrides } from "../../frame";
import { applyToDocument, effectiveTokens, rememberForNextStart, themeKindFor, themeModeFor } from "./applyTheme";
import { BUILTIN_TOKENS, type ThemeKind, type ThemeTokens } from "./tokens";

/** Remount delay after a change of overrides alone: a colour picker drag sends many. */
export const OVERRIDES_REMOUNT_MS = 400;

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** Quiet time before the applied theme is handed to the native side. */
export const REMEMBER_AFTER_MS = 300;

function presetKind(): ThemeKind | null {
  const kind = document.documentElement.getAttribute("data-theme");
  return kind === "dark" || kind === "light" ? kind : null;
}

export interface ThemeState {
  kind: ThemeKind;
  tokens: ThemeTokens;
}

const EpochContext = createContext(0);
const ThemeContext = createContext<ThemeState>({ kind: "dark", tokens: BUILTIN_TOKENS.dark });

/** Rises whenever the interface must be mounted afresh for a new theme; use it as a key. */
export function useThemeEpoch(): number {
  return useContext(EpochContext);
}

/** The theme on screen, for code that needs colours outside CSS (canvas drawing and the like). */
export function useTheme(): ThemeState {
  return useContext(ThemeContext);
}

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
}

// Without a media query the product's own default, dark, stands in for the system.
function systemIsDark(): boolean {
  return darkQuery()?.matches ?? true;
}

function useSystemDark(following: boolean): boolean {
  const [dark, setDark] = useState(systemIsDark);
  useEffect(() => {
    if (!following) return;
    const query = darkQuery();
    if (!query) return;
    setDark(query.matches);
    const onChange = (e: MediaQueryListEvent) => setDark(e.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [following]);
  return dark;
}

function flushQuietly(flush: () => Promise<unknown> | void): void {
  try {
    const pending = flush();
    if (pending && typeof pending.then === "function") pending.then(undefined, () => undefined);
  } catch {
    // A failed save is reported by the store itself; the theme goes on.
  }
}

export interface ThemeProviderProps {
  settings: Rec | undefined;
  area: string;
  flush: () => Promise<unknown> | void;
  children?: ReactNode;
}

export function ThemeProvider({ settings, area, flush, children }: ThemeProviderProps) {
  setHotkeyOverrides(settings?.hotkeys);

  const systemDark = useSystemDark(themeModeFor(settings, area) === "auto");
  // Until the document is read, the theme the start already put onto the page
  // (the one last shown) stays, so that no other colour flashes meanwhile.
  const preset = settings === undefined ? presetKind() : null;
  const kind = preset ?? themeKindFor(settings, area, systemDark);
  const rawTokens = effectiveTokens(kind, settings?.themeOverrides);
  const signature = JSON.stringify(rawTokens);
  // The same colours keep the same object, so nothing downstream re-runs for nothing.
  const tokens = useMemo(() => rawTokens, [signature]);

  const [epoch, setEpoch] = useState(0);
  const applied = useRef<{ kind: ThemeKind; signature: string } | null>(null);
  const mounted = useRef<{ kind: ThemeKind; signature: string } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const flushRef = useRef(flush);
  flushRef.current = flush;

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  useLayoutEffect(() => {
    if (preset) return;
    const last = applied.current;
    if (last && last.kind === kind && last.signature === signature) return;
    applyToDocument(kind, tokens);
    applied.current = { kind, signature };
    const now = { kind, signature };
    if (!last) {
      mounted.current = now;
      return;
    }
    const remount = () => {
      timer.current = null;
      mounted.current = now;
      flushQuietly(flushRef.current);
      setEpoch((e) => e + 1);
    };
    cancelTimer();
    if (last.kind !== kind) {
      remount();
      return;
    }
    // Back to the colours the interface was last mounted with: nothing to redo.
    if (mounted.current && mounted.current.kind === kind && mounted.current.signature === signature) return;
    timer.current = setTimeout(remount, OVERRIDES_REMOUNT_MS);
  }, [kind, signature, tokens, preset]);

  useEffect(() => cancelTimer, []);

  // What the document asks for is kept for the next start; a colour picker's
  // drag sends many changes, only the last one is written.
  const loaded = settings !== undefined;
  useEffect(() => {
    if (!loaded) return;
    const pending = setTimeout(() => rememberForNextStart(kind, tokens), REMEMBER_AFTER_MS);
    return () => clearTimeout(pending);
  }, [loaded, kind, tokens]);

  const theme = useMemo<ThemeState>(() => ({ kind, tokens }), [kind, tokens]);
  return (
    <ThemeContext.Provider value={theme}>
      <EpochContext.Provider value={epoch}>{children}</EpochContext.Provider>
    </ThemeContext.Provider>
  );
}
