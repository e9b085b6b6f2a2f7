// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { createAppStore, type AppStore } from "../../core/store/appStore";
import { t } from "../../core/texts";
import { togglePalette } from "../../frame/palette";
import { AppRoot } from "../../frame/root/AppRoot";
import { mountRoot } from "../../testing/mountRoot";
import { CardIcon } from "./cardIcons";
import { installHelpKeys } from "../keyCapture";
import { helpClose, helpOpen, helpPage } from "./helpState";
import { loadHelpCentre } from "../lazyParts";

const notes = vi.hoisted(() => ({ answer: vi.fn(async (_from: string, _to: string): Promise<unknown[]> => Promise.reject("net:connect")) }));
vi.mock("../../frame/gates/reactions", () => ({ installReactions: () => () => undefined }));
vi.mock("../../core/app", () => ({ appVersion: async () => "0.9.296" }));
vi.mock("../../core/native/updates", () => ({ updatesApi: { releaseNotes: (from: string, to: string) => notes.answer(from, to) } }));

let store: AppStore;

function mount(area: KestrixDocument["workspaces"]["active"] = "three") {
  const doc = defaultDocument();
  doc.settings.wizardDone = true;
  doc.settings.ui = { lang: "ru" };
  doc.settings.workspacesEnabled = { notes: true, canvas: false, edit: false, three: true, review: false };
  doc.workspaces.active = area;
  store = createAppStore();
  store.setState({ data: doc, persist: (d: KestrixDocument) => store.setState({ data: d }) });
  view.render(<AppRoot store={store} root="/s" renderArea={(a) => <p data-probe={a} />} />);
}

const q = (sel: string) => document.querySelector(sel);
const fire = (name: string, detail?: unknown) => act(() => void window.dispatchEvent(new CustomEvent(name, { detail })));
const press = (init: KeyboardEventInit) => {
  const down = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  act(() => void document.body.dispatchEvent(down));
  return down;
};

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

// The frame's help centre is fetched with its first page; here it is fetched ahead.
beforeAll(() => loadHelpCentre());
beforeEach(() => {
  notes.answer.mockImplementation(async () => Promise.reject("net:connect"));
});
afterEach(() => {
  helpClose();
  vi.useRealTimers();
});
const view = mountRoot();

describe("the help centre in the frame", () => {
  it("opens the area's guide from the help menu's event, dimmed with its kicker while the area is in the making", () => {
    mount("three");
    fire("qn-open-help", { area: "three" });
    expect(q("[data-help-root]")!.getAttribute("data-help-root")).toBe("three");
    expect(q("[data-help-kicker]")!.textContent).toBe("В разработке");
    expect(q('[data-help-chip="three"]')!.getAttribute("aria-pressed")).toBe("true");
    expect([...document.querySelectorAll("[data-help-anchor]")].map((x) => x.getAttribute("data-help-anchor"))).toEqual([
      "3d-setup",
      "3d-setup-check",
      "3d-trust",
      "3d-scene",
      "3d-view",
      "3d-scale",
    ]);
    fire("qn-open-help", { area: "tree" });
    expect(helpPage()).toBe("manage");
  });

  it("takes every key while shown: Alt+2 and Ctrl+K do nothing, Escape closes it and nothing else", () => {
    installHelpKeys();
    // A key listener of the frame installed at start, after the help keys, like the editor's commands.
    const frameKeys = vi.fn();
    window.addEventListener("keydown", frameKeys, true);
    onTestFinished(() => window.removeEventListener("keydown", frameKeys, true));
    mount("notes");
    fire("qn-open-help", { area: "notes" });
    press({ code: "Digit2", key: "2", altKey: true });
    press({ code: "KeyK", key: "k", ctrlKey: true });
    expect(store.getState().data!.workspaces.active).toBe("notes");
    expect(q("[data-palette]")).toBeNull();
    expect(frameKeys).not.toHaveBeenCalled();
    const up = new KeyboardEvent("keyup", { bubbles: true, key: "Escape" });
    const seen = vi.fn();
    window.addEventListener("keyup", seen);
    act(() => void document.body.dispatchEvent(up));
    window.removeEventListener("keyup", seen);
    expect(seen).not.toHaveBeenCalled();
    const esc = press({ code: "Escape", key: "Escape" });
    expect(esc.defaultPrevented).toBe(true);
    expect(q("[data-help-root]")).toBeNull();
    expect(store.getState().data!.workspaces.active).toBe("notes");
    press({ code: "Digit1", key: "1", altKey: true });
    expect(store.getState().data!.workspaces.active).toBe("manage");
  });

  it("a table-of-contents entry for a sub-heading scrolls to it, and jumps when the smooth scroll did not move", () => {
    vi.useFakeTimers();
    mount("three");
    fire("qn-open-help", { area: "three" });
    const root = q("[data-help-root]") as HTMLElement;
    const target = q('[data-help-anchor="3d-setup-check"]') as HTMLElement;
    root.getBoundingClientRect = () => ({ top: 52 }) as DOMRect;
    target.getBoundingClientRect = () => ({ top: 652 }) as DOMRect;
    const smooth = vi.fn();
    root.scrollTo = smooth as unknown as typeof root.scrollTo;
    act(() => (q('[data-help-toc="3d-setup-check"]') as HTMLButtonElement).click());
    expect(smooth).toHaveBeenCalledWith({ top: 584, behavior: "smooth" });
    act(() => void vi.advanceTimersByTime(300));
    expect(root.scrollTop).toBe(584);
  });

  it("the palette's area help opens the active area's guide and its change-log row the release page", async () => {
    mount("three");
    act(() => togglePalette());
    const row = [...document.querySelectorAll(".qn-pal-row")].find((r) => r.textContent?.includes(t("shell.help.area"))) as HTMLElement;
    act(() => row.click());
    await settle();
    expect(helpPage()).toBe("three");
    fire("qn-open-changelog");
    expect(helpPage()).toBe("whatsnew");
  });

  it("the release page shows the built-in history at once, then the service's with only its first release open", async () => {
    mount("notes");
    let answer: (v: unknown[]) => void = () => undefined;
    notes.answer.mockImplementation(() => new Promise((r) => (answer = r)));
    fire("qn-open-changelog");
    expect(q("[data-help-releases]")!.getAttribute("data-help-releases")).toBe("built-in");
    expect(q('[data-relnote="0.9.296"]')).not.toBeNull();
    await settle();
    expect(notes.answer).toHaveBeenCalledWith("0.0.0", "0.9.296");
    await act(async () => {
      answer([
        { version: "0.9.296", notes: "## Новое\n- Справка", notes_en: "", released_at: 1760400000 },
        { version: "0.9.295", notes: "мелочи", notes_en: "", released_at: 0 },
      ]);
    });
    const shown = [...document.querySelectorAll("[data-relnote]")].map((x) => [x.getAttribute("data-relnote"), x.hasAttribute("data-open")]);
    expect(shown).toEqual([
      ["0.9.296", true],
      ["0.9.295", false],
    ]);
    expect(q('[data-relnote="0.9.296"] [data-relkind="new"]')!.textContent).toContain("Справка");
    expect(q('[data-help-chip="whatsnew"]')!.className).toContain("--on");
  });
});

describe("guide pieces", () => {
  it("shows an emoji without a line icon as itself", () => {
    view.render(
      <>
        <CardIcon emoji="🦜" />
        <CardIcon emoji={"\u2702\uFE0F"} />
      </>,
    );
    expect(view.host.querySelector("[data-card-emoji]")!.textContent).toBe("🦜");
    expect(view.host.querySelector("[data-card-icon]")!.getAttribute("data-card-icon")).toBe("✂");
  });

  it("the sample folder tree starts open down to the first task and folders open and close", () => {
    mount("manage");
    act(() => helpOpen("manage"));
    const node = (id: string) => q(`[data-tree-node="${id}"]`) as HTMLButtonElement | null;
    expect(node("t1/doc")!.textContent).toContain("Монтаж 30 сек.qnd");
    expect(node("p2/t3")).toBeNull();
    act(() => node("p1")!.click());
    expect(node("t1")).toBeNull();
    act(() => node("p2")!.click());
    expect(node("t3")).not.toBeNull();
  });
});
