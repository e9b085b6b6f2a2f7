import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type MouseEvent as ReactMouseEvent } from "react";
import { machineApi } from "../../core/native/shell";
import { platformIsMac, t, useLanguage } from "../../core/texts";
import * as win from "../../core/window";
import type { ResizeDirection } from "../../core/window";
import { useTitleBarHidden } from "./hide";
import { noteWindowResized, subscribeWindowModes, windowModes } from "./modes";
import "./TitleBar.css";

export const TITLEBAR_HEIGHT = 52;
/** The title bar's assistant button asks the root to open or close the panel. */
export const ASSISTANT_TOGGLE = "qn:assistant-toggle";
const DRAG_START_PX = 3;

async function safe<T>(call: () => Promise<T>): Promise<T | undefined> {
  try {
    return await call();
  } catch {
    return undefined;
  }
}

/** The system's double-click preference; "maximize" when it cannot be read. */
export async function runDoubleClickAction(): Promise<void> {
  const action = await safe(machineApi.titlebarDoubleClickAction);
  if (action === "minimize") await safe(win.minimize);
  else if (action === "none") return;
  else await safe(win.toggleMaximize);
}

export function ProductMark({ size = 26 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 512 512" aria-hidden="true" className="qn-mark">
      <rect width="512" height="512" rx="112" className="qn-mark__bg" />
      <rect x="140" y="104" width="64" height="304" rx="22" fill="#F2A531" />
      <rect x="224" y="104" width="188" height="64" rx="22" className="qn-mark__ink" />
      <rect x="224" y="224" width="132" height="64" rx="22" className="qn-mark__ink" />
      <rect x="224" y="344" width="96" height="64" rx="22" className="qn-mark__ink qn-mark__ink--dim" />
    </svg>
  );
}

const EDGES: readonly { dir: ResizeDirection; cls: string }[] = [
  { dir: "North", cls: "n" },
  { dir: "South", cls: "s" },
  { dir: "West", cls: "w" },
  { dir: "East", cls: "e" },
  { dir: "NorthWest", cls: "nw" },
  { dir: "NorthEast", cls: "ne" },
  { dir: "SouthWest", cls: "sw" },
  { dir: "SouthEast", cls: "se" },
];

/** Invisible handles along the frameless window's edges that start the system resize. */
export function ResizeEdges() {
  return (
    <div className="qn-resize" aria-hidden="true">
      {EDGES.map(({ dir, cls }) => (
        <div
          key={cls}
          className={`qn-resize__h qn-resize__h--${cls}`}
          data-resize={dir}
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            void safe(() => win.startResizeDragging(dir));
          }}
        />
      ))}
    </div>
  );
}

function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let alive = true;
    const read = () => {
      void safe(win.isMaximized).then((v) => {
        if (alive && typeof v === "boolean") setMaximized(v);
      });
      void noteWindowResized();
    };
    read();
    window.addEventListener("resize", read);
    return () => {
      alive = false;
      window.removeEventListener("resize", read);
    };
  }, []);
  return maximized;
}

export interface TitleBarProps {
  /** Closing goes through the root's close request (saving, questions); plain close when absent. */
  onCloseRequest?: () => void;
  mac?: boolean;
}

export function TitleBar({ onCloseRequest, mac = platformIsMac() }: TitleBarProps) {
  useLanguage();
  const hidden = useTitleBarHidden();
  const refMode = useSyncExternalStore(subscribeWindowModes, () => windowModes().refMode);
  const maximized = useMaximized();
  const press = useRef<{ x: number; y: number } | null>(null);

  // The drag starts only once the pointer has really moved, so a double
  // click still reaches the page rather than the system's drag loop.
  useEffect(() => {
    const onMove = (e: MouseEvent) => {
      const p = press.current;
      if (!p) return;
      if (Math.abs(e.clientX - p.x) + Math.abs(e.clientY - p.y) < DRAG_START_PX) return;
      press.current = null;
      void safe(win.startDragging);
    };
    const onUp = () => {
      press.current = null;
    };
    window.addEventListener("mousemove", onMove, true);
    window.addEventListener("mouseup", onUp, true);
    return () => {
      window.removeEventListener("mousemove", onMove, true);
      window.removeEventListener("mouseup", onUp, true);
    };
  }, []);

  const onDragPress = useCallback((e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    if ((e.target as HTMLElement).closest("[data-titlebar-buttons],[data-assistant-open]")) return;
    e.preventDefault();
    if (e.detail >= 2) {
      press.current = null;
      void runDoubleClickAction();
      return;
    }
    press.current = { x: e.clientX, y: e.clientY };
  }, []);

  const close = () => {
    if (onCloseRequest) onCloseRequest();
    else void safe(win.close);
  };

  return (
    <>
      {!maximized ? <ResizeEdges /> : null}
      {hidden || refMode ? null : (
        <header className="qn-titlebar" data-win-drag="" onMouseDown={onDragPress}>
          <div className="qn-titlebar__brand" data-titlebar-brand="" style={{ paddingLeft: mac ? 80 : 10 }}>
            <ProductMark />
            <span className="qn-titlebar__word">
              <span className="qn-titlebar__qn">QN</span> Veduzade
            </span>
          </div>
          <div className="qn-titlebar__drag" />
          <div className="qn-titlebar__buttons">
            <button
              type="button"
              className="qn-assistant-open"
              data-assistant-open=""
              title={t("panel.open_tip")}
              onClick={() => window.dispatchEvent(new Event(ASSISTANT_TOGGLE))}
            >
              ✦ {t("panel.open")}
            </button>
          </div>
          {mac ? null : (
            <div className="qn-titlebar__buttons" data-titlebar-buttons="">
              <button type="button" className="qn-winbtn" title={t("win.minimize")} aria-label={t("win.minimize")} onClick={() => void safe(win.minimize)}>
                <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
                  <path d="M0 5.5h10" stroke="currentColor" strokeWidth="1" />
                </svg>
              </button>
              <button
                type="button"
                className="qn-winbtn"
                data-maximized={maximized ? "" : undefined}
                title={t(maximized ? "win.restore" : "win.maximize")}
                aria-label={t(maximized ? "win.restore" : "win.maximize")}
                onClick={() => void safe(win.toggleMaximize)}
              >
                {maximized ? (
                  <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true" fill="none" stroke="currentColor">
                    <rect x="0.5" y="2.5" width="7" height="7" />
                    <path d="M2.5 2.5V0.5h7v7h-2" />
                  </svg>
                ) : (
                  <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true" fill="none" stroke="currentColor">
                    <rect x="0.5" y="0.5" width="9" height="9" />
                  </svg>
                )}
              </button>
              <button type="button" className="qn-winbtn qn-winbtn--close" title={t("win.close")} aria-label={t("win.close")} onClick={close}>
                <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true" stroke="currentColor">
                  <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" />
                </svg>
              </button>
            </div>
          )}
        </header>
      )}
    </>
  );
}

