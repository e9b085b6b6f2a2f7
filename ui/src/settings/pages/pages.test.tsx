// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { defaultDocument } from "../../core/model/defaults";
import type { Rec } from "../../core/model/types";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: () => Promise.resolve(() => undefined) }));

import { HoursSection } from "./WorkSections";
import { ImportRulesSection, PreviewMemorySection } from "./StorageSections";
import { ExtBackupSection } from "./BackupSections";
import { SettingsHostContext, type SettingsHost } from "./host";

const view = mountRoot();
beforeEach(() => invoke.mockReset());

const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;

function type(input: HTMLInputElement, value: string): void {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  act(() => {
    set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const blur = (el: HTMLElement) => act(() => el.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));

/** Renders a section that writes its settings back into itself. */
function live(View: (p: { settings: Rec; onChange(s: Rec): void; onData(): void }) => React.ReactNode, start: Rec, host?: Partial<SettingsHost>) {
  const state = { settings: start };
  const draw = () =>
    view.render(
      <SettingsHostContext.Provider value={(host as SettingsHost) ?? null}>
        <View settings={state.settings} onChange={(s) => ((state.settings = s), draw())} onData={() => undefined} />
      </SettingsHostContext.Provider>,
    );
  draw();
  return state;
}

describe("hour fields", () => {
  it.each([
    ["fireHours", "25", 20],
    ["defaultHours", "0", 1],
  ])("%s typed %s stores %d on Enter", (key, typed, stored) => {
    const state = live(HoursSection, { defaultHours: 6, maxHours: 8, fireHours: 10 });
    const field = $<HTMLInputElement>(`[data-set-hours=${key}] input`);
    act(() => field.focus());
    type(field, typed);
    act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(state.settings[key]).toBe(stored);
  });
});

describe("import rules", () => {
  it("an emptied limit is stored empty while typing and as 2 on leaving", () => {
    const state = live(ImportRulesSection, { importLinkGb: 5 });
    const field = $<HTMLInputElement>("[data-set-link-gb]");
    type(field, "1,25");
    expect(state.settings.importLinkGb).toBe(1.3);
    type(field, "");
    expect(state.settings.importLinkGb).toBeNull();
    blur(field);
    expect(state.settings.importLinkGb).toBe(2);
    expect(field.value).toBe("2");
  });
});

describe("preview memory", () => {
  it("with no caches or contexts registered says nothing is held", () => {
    live(PreviewMemorySection, {});
    expect($("[data-set-preview-used]").textContent).toBe("занято 0 (без предела), записей 0");
    expect($("[data-set-vram]").textContent).toContain("контексты не заведены — «Монтаж» с шейдерами ещё не открывали");
    expect($<HTMLInputElement>("[data-set-preview-mb]").placeholder).toMatch(/^\d+$/);
  });

  it("lists the editor's caches with their use and empties them", async () => {
    const { installPreviewCaches } = await import("../../media/cacheHooks");
    const { framesCache, setCacheLimits, sysCache } = await import("../../media/previewCache");
    installPreviewCaches();
    setCacheLimits({ previewSysMb: 1, previewFramesMb: 0 });
    sysCache.take("a", () => ({ value: 1, bytes: 600_000 }));
    sysCache.take("b", () => ({ value: 2, bytes: 600_000 }));
    sysCache.take("b", () => null);
    live(PreviewMemorySection, {});
    const row = (name: string) => $(`[data-set-cache-row='${name}']`);
    expect(row("sys").textContent).toContain("Картинки превью");
    expect(row("sys").textContent).toContain("записей 1");
    expect(row("sys").textContent).toContain("попаданий 1, промахов 2, вытеснено 1");
    expect(row("frames").textContent).toContain("(без предела)");
    act(() => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === "Опустошить")!.click());
    expect([sysCache.stats().entries, framesCache.stats().entries]).toEqual([0, 0]);
  });
});

describe("external backup", () => {
  const host = (root: string) => ({ doc: defaultDocument(), storageRoot: root, upkeep: { backupNow: vi.fn() } }) as unknown as SettingsHost;

  it("shows the count when the folder lists and leaves it out when the listing fails", async () => {
    invoke.mockImplementation(async (cmd: string, args: Rec) => {
      if (cmd === "list_external_backups") return args.path === "/mnt/ok" ? ["a.json"] : Promise.reject(new Error("нет"));
      return null;
    });
    live(ExtBackupSection, { extBackupPath: "/mnt/ok" }, host("/home/u/S"));
    await act(async () => undefined);
    expect($("[data-set-ext-status]").textContent).toBe("Папка: /mnt/ok · снимков ещё не было · всего 1");
    live(ExtBackupSection, { extBackupPath: "/mnt/bad" }, host("/home/u/S"));
    await act(async () => undefined);
    expect($("[data-set-ext-status]").textContent).toBe("Папка: /mnt/bad · снимков ещё не было");
  });

  it("refuses the storage root and a folder inside it, and stores one outside", async () => {
    const state = live(ExtBackupSection, {}, host("/home/u/S"));
    for (const [picked, stored] of [["/home/u/S", undefined], ["/home/u/S/b", undefined], ["/home/u/S2", "/home/u/S2"]] as const) {
      invoke.mockImplementation(async (cmd: string) => (cmd === "pick_directory" ? picked : []));
      await act(async () => $("[data-set-ext-pick]").click());
      expect(state.settings.extBackupPath).toBe(stored);
      if (!stored) expect($("[data-set-ext-note]").textContent).toBe("Эта папка внутри хранилища — копия пропадёт вместе с ним. Выберите другое место.");
    }
    expect(state.settings.extBackupAsked).toBe(true);
  });
});
