// @vitest-environment jsdom
import { act, useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { currentHotkeyOverrides } from "../../core/hotkeys";
import { OVERRIDES_REMOUNT_MS, ThemeProvider, useThemeEpoch } from "./ThemeProvider";

let mounts: number;
let flush: ReturnType<typeof vi.fn<() => Promise<unknown> | void>>;
let systemDark: boolean;
let mediaListeners: Array<(e: { matches: boolean }) => void>;

function Work() {
  const epoch = useThemeEpoch();
  return <Counted key={epoch} epoch={epoch} />;
}
function Counted({ epoch }: { epoch: number }) {
  useEffect(() => {
    mounts += 1;
  }, []);
  return <p data-epoch={epoch} />;
}

function render(settings: Record<string, unknown> | undefined, area = "manage") {
  view.render(
    <ThemeProvider settings={settings} area={area} flush={flush}>
      <Work />
    </ThemeProvider>,
  );
}

const epoch = () => Number(view.host.querySelector("[data-epoch]")?.getAttribute("data-epoch"));
const shown = () => document.documentElement.getAttribute("data-theme");
const cssVar = (name: string) => document.documentElement.style.getPropertyValue(name);
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers();
  mounts = 0;
  systemDark = true;
  mediaListeners = [];
  flush = vi.fn<() => Promise<unknown> | void>(() => Promise.resolve());
  vi.stubGlobal("matchMedia", (query: string) => ({
    media: query,
    get matches() {
      return systemDark;
    },
    addEventListener: (_: string, fn: (e: { matches: boolean }) => void) => mediaListeners.push(fn),
    removeEventListener: (_: string, fn: (e: { matches: boolean }) => void) => {
      mediaListeners = mediaListeners.filter((f) => f !== fn);
    },
  }));
});
afterEach(() => {
  vi.useRealTimers();
  document.documentElement.removeAttribute("style");
  document.documentElement.removeAttribute("data-theme");
});
const view = mountRoot();

describe("ThemeProvider", () => {
  it("applies the first theme without remounting or flushing", () => {
    render({ theme: "light" });
    expect(shown()).toBe("light");
    expect(epoch()).toBe(0);
    expect(mounts).toBe(1);
    expect(flush).not.toHaveBeenCalled();
  });

  it("flushes and remounts at once when the kind changes, also by entering an area", () => {
    const settings = { theme: "dark", themeByArea: { canvas: "light" } };
    render(settings, "manage");
    render(settings, "canvas");
    expect(shown()).toBe("light");
    expect(flush).toHaveBeenCalledTimes(1);
    expect(epoch()).toBe(1);
    expect(mounts).toBe(2);
    render(settings, "manage");
    expect(epoch()).toBe(2);
  });

  it("remounts once, 400 ms after the last change of overrides", () => {
    render({ theme: "dark" });
    render({ theme: "dark", themeOverrides: { dark: { bg: "#101010" } } });
    expect(cssVar("--qn-bg")).toBe("#101010");
    wait(OVERRIDES_REMOUNT_MS - 100);
    render({ theme: "dark", themeOverrides: { dark: { bg: "#202020" } } });
    wait(OVERRIDES_REMOUNT_MS - 1);
    expect(epoch()).toBe(0);
    wait(1);
    expect(epoch()).toBe(1);
    expect(flush).toHaveBeenCalledTimes(1);
    wait(OVERRIDES_REMOUNT_MS * 3);
    expect(epoch()).toBe(1);
  });

  it("ignores overrides of the theme not on screen and ones that are not applied", () => {
    render({ theme: "dark" });
    render({ theme: "dark", themeOverrides: { light: { bg: "#101010" }, dark: { bg: "#000" } } });
    wait(OVERRIDES_REMOUNT_MS * 2);
    expect(epoch()).toBe(0);
  });

  it("drops a pending overrides remount when the colours go back", () => {
    render({ theme: "dark" });
    render({ theme: "dark", themeOverrides: { dark: { bg: "#101010" } } });
    render({ theme: "dark", themeOverrides: {} });
    wait(OVERRIDES_REMOUNT_MS * 2);
    expect(epoch()).toBe(0);
  });

  it("a kind change takes over a pending overrides remount", () => {
    render({ theme: "dark" });
    render({ theme: "dark", themeOverrides: { dark: { bg: "#101010" } } });
    render({ theme: "light", themeOverrides: { dark: { bg: "#101010" } } });
    expect(epoch()).toBe(1);
    wait(OVERRIDES_REMOUNT_MS * 2);
    expect(epoch()).toBe(1);
  });

  it("survives a flush that fails", async () => {
    flush.mockImplementation(() => Promise.reject(new Error("disk gone")));
    render({ theme: "dark" });
    render({ theme: "light" });
    flush.mockImplementation(() => {
      throw new Error("store gone");
    });
    render({ theme: "dark" });
    await act(async () => undefined);
    expect(epoch()).toBe(2);
    expect(shown()).toBe("dark");
  });

  it("follows the system while auto, and only then", () => {
    render({ theme: "auto" });
    expect(shown()).toBe("dark");
    systemDark = false;
    act(() => mediaListeners.forEach((fn) => fn({ matches: false })));
    expect(shown()).toBe("light");
    expect(epoch()).toBe(1);
    render({ theme: "dark" });
    expect(mediaListeners).toHaveLength(0);
    expect(shown()).toBe("dark");
  });

  it("hands the key overrides to the hotkey engine on every render", () => {
    render({ hotkeys: { "global.palette": ["Ctrl+P"] } });
    expect(currentHotkeyOverrides()).toEqual({ "global.palette": ["Ctrl+P"] });
    render({});
    expect(currentHotkeyOverrides()).toEqual({});
  });
});
