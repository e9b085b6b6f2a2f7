// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { createAppStore, type AppStore } from "../../core/store/appStore";
import { mountRoot } from "../../testing/mountRoot";
import { helpClose, helpPage } from "../help/helpState";
import type { ServiceRelease } from "./fetchReleases";
import { resetWhatsNewForTests } from "./whatsNew";
import { resetWhatsNewDialogForTests, WhatsNew } from "./WhatsNew";

const VERSION = "0.9.296";
let store: AppStore;

function docWith(change: (d: KestrixDocument) => void): KestrixDocument {
  const doc = defaultDocument();
  doc.settings.wizardDone = true;
  change(doc);
  return doc;
}

const release = (version: string, text: string): ServiceRelease => ({ version, date: "", text, textEn: "" });

async function show(doc: KestrixDocument, fetch: (from: string, to: string) => Promise<ServiceRelease[]>, builtIn?: []) {
  store = createAppStore();
  store.setState({ data: doc, persist: (d: KestrixDocument) => store.setState({ data: d }) });
  await view.renderAsync(<WhatsNew store={store} version={async () => VERSION} deps={builtIn ? { fetch, builtIn } : { fetch }} />);
  await act(async () => undefined);
}

const seen = () => store.getState().data!.settings.seenVersion;
const q = (sel: string) => view.host.querySelector(sel);

beforeEach(() => {
  resetWhatsNewForTests();
  resetWhatsNewDialogForTests();
});
afterEach(() => helpClose());
const view = mountRoot();

describe("the what's-new dialog", () => {
  it("on a fresh empty document stores the version at once, asks nothing and shows nothing", async () => {
    const fetch = vi.fn(async () => []);
    await show(docWith(() => undefined), fetch);
    expect(seen()).toBe(VERSION);
    expect(fetch).not.toHaveBeenCalled();
    expect(q("[data-whatsnew]")).toBeNull();
  });

  it("for data without a seen version shows the built-in release of the version", async () => {
    await show(docWith((d) => (d.tasks = [{ id: "t1" }])), vi.fn());
    expect([...view.host.querySelectorAll("[data-relnote]")].map((x) => x.getAttribute("data-relnote"))).toEqual([VERSION]);
    expect(q("[data-whatsnew-line]")!.textContent).toBe(`Версия ${VERSION}.`);
    expect(seen()).toBe("");
  });

  it("after an update from 0.9.280 shows the service's three releases open, names 3, and «Вся история» opens the history", async () => {
    const fetch = vi.fn(async () => [release("0.9.296", "новое окно"), release("0.9.290", "быстрее старт"), release("0.9.285", "мелочи; правки.")]);
    await show(docWith((d) => (d.settings.seenVersion = "0.9.280")), fetch);
    expect(fetch).toHaveBeenCalledWith("0.9.280", VERSION);
    const sections = [...view.host.querySelectorAll("[data-relnote]")];
    expect(sections.map((x) => [x.getAttribute("data-relnote"), x.hasAttribute("data-open")])).toEqual([
      ["0.9.296", true],
      ["0.9.290", true],
      ["0.9.285", true],
    ]);
    expect(q("[data-whatsnew-line]")!.textContent).toBe(`Обновление до ${VERSION}. Пропущенных выпусков: 3 — показаны все, от нового к старому.`);
    act(() => (q("[data-whatsnew-history]") as HTMLButtonElement).click());
    expect(seen()).toBe(VERSION);
    expect(q("[data-whatsnew]")).toBeNull();
    expect(helpPage()).toBe("whatsnew");
  });

  it("shows nothing and leaves the seen version when the service fails", async () => {
    await show(docWith((d) => (d.settings.seenVersion = "0.9.280")), async () => Promise.reject("net:connect"));
    expect(q("[data-whatsnew]")).toBeNull();
    expect(seen()).toBe("0.9.280");
  });

  it("waits for the first-run wizard, and «Понятно» stores the version", async () => {
    await show(docWith((d) => ((d.settings.wizardDone = false), (d.tasks = [{ id: "t1" }]))), vi.fn());
    expect(q("[data-whatsnew]")).toBeNull();
    await act(async () => store.setState({ data: { ...store.getState().data!, settings: { ...store.getState().data!.settings, wizardDone: true } } }));
    await act(async () => undefined);
    act(() => (q("[data-whatsnew-ok]") as HTMLButtonElement).click());
    expect([q("[data-whatsnew]"), seen(), helpPage()]).toEqual([null, VERSION, null]);
  });

  it("with nothing new from the service or the built-in log stores the version quietly", async () => {
    await show(docWith((d) => (d.settings.seenVersion = "0.9.295")), async () => [], []);
    expect(q("[data-whatsnew]")).toBeNull();
    expect(seen()).toBe(VERSION);
  });
});
