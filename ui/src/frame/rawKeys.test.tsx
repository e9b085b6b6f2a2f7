// @vitest-environment jsdom
// Every text the cheat sheet, the palette, the help menu and quick add put on
// screen, in both languages: none may be a bare dictionary key (a missing or
// untranslated text shows its key).
import { act } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import { loadLanguage, setLanguage, type Language } from "../core/texts";
import { CheatSheet } from "./cheatsheet";
import { HelpMenu } from "./help";
import { openPalette, Palette, TABS, type PaletteContext } from "./palette";
import { QuickAdd } from "./quickadd/QuickAdd";

const view = mountRoot();
// The English dictionary at hand, so a switch of language takes effect at once.
beforeAll(() => loadLanguage("en"));
afterEach(() => act(() => void setLanguage("ru")));

// A dotted lower-case word such as "shortcuts.col_click".
const KEY_LIKE = /\b[a-z][a-z0-9_]*(\.[a-z0-9_]+)+\b/;

/** Every visible text and every text attribute under `root` that looks like a key. */
function rawKeys(root: Element): string[] {
  const found: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent ?? "";
    if (KEY_LIKE.test(text)) found.push(text);
  }
  for (const el of root.querySelectorAll("*")) {
    for (const name of ["title", "placeholder", "aria-label"]) {
      const value = el.getAttribute(name);
      if (value && KEY_LIKE.test(value)) found.push(`${name}=${value}`);
    }
  }
  return found;
}

const actions = () => ({
  switchArea: vi.fn(), openQuickAdd: vi.fn(), newProject: vi.fn(), openHelp: vi.fn(), openCheats: vi.fn(),
  openChangelog: vi.fn(), openSettings: vi.fn(), runItem: vi.fn(), openPage: vi.fn(),
});

function type(input: HTMLInputElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

describe.each<Language>(["ru", "en"])("no raw dictionary key on screen (%s)", (language) => {
  const speak = () => act(() => void setLanguage(language));

  it.each(["management", "edit", "notes", "ae", "canvas", "review", "three"])("the cheat sheet of %s", (area) => {
    speak();
    view.render(<CheatSheet area={area} onClose={() => undefined} />);
    expect(rawKeys(view.host)).toEqual([]);
    view.render(<CheatSheet area="management" view="graph" onClose={() => undefined} />);
    expect(rawKeys(view.host)).toEqual([]);
  });

  it("every tab of the palette", () => {
    speak();
    const ctx: PaletteContext = {
      doc: {}, history: [], areas: [{ id: "manage", label: "M" }, { id: "notes", label: "N" }], currentArea: "notes", hints: {},
      recent: { entries: [], clear: () => undefined }, actions: actions(),
    };
    view.render(<Palette context={() => ctx} />);
    for (const tab of TABS) {
      act(() => openPalette(tab));
      expect(rawKeys(view.host), tab).toEqual([]);
    }
  });

  it("the help menu, open", () => {
    speak();
    view.render(
      <HelpMenu areaLabel="M" version="1.0" onAreaHelp={() => undefined} onKeys={() => undefined} onChanges={() => undefined}
        onWizard={() => undefined} onSupport={() => undefined} onAsk={() => undefined} />,
    );
    act(() => (view.host.querySelector("[data-help-button]") as HTMLElement).click());
    expect(rawKeys(document.body)).toEqual([]);
  });

  it("quick add in both of its modes", () => {
    speak();
    view.render(<QuickAdd projects={[]} doc={{}} history={[]} onClose={() => undefined} onCreate={() => undefined} onRun={() => undefined} />);
    expect(rawKeys(view.host)).toEqual([]);
    const input = view.host.querySelector("input") as HTMLInputElement;
    act(() => type(input, "/созвон завтра в 10 2ч !! каждый день"));
    expect(rawKeys(view.host)).toEqual([]);
  });
});
