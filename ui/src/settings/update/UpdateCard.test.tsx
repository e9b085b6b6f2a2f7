// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import type { UpdateInfo, UpdateOffer } from "../../core/native/updates";
import { getUiPrefs, patchUiPrefs, resetUiPrefsForTests } from "../../core/settings/ui";
import { createAppStore } from "../../core/store/appStore";
import { mountRoot } from "../../testing/mountRoot";
import { AUTO_CHECK_MS, UpdateCard } from "./UpdateCard";
import { requestUpdateCheck } from "./updateCheck";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: async () => () => undefined }));

const VERSION = "0.9.296";

beforeEach(() => {
  vi.useFakeTimers();
  invoke.mockReset();
  invoke.mockResolvedValue(null);
  resetUiPrefsForTests();
});
afterEach(() => vi.useRealTimers());
const view = mountRoot();

function docWith(change: (d: KestrixDocument) => void = () => undefined): KestrixDocument {
  const doc = defaultDocument();
  doc.settings.wizardDone = true;
  doc.settings.seenVersion = VERSION;
  change(doc);
  return doc;
}

interface Answers {
  offer?: () => Promise<UpdateOffer | null>;
  check?: () => Promise<UpdateInfo | null>;
}

async function mount(answers: Answers, doc: KestrixDocument | null = docWith()) {
  const store = createAppStore();
  store.setState({ data: doc });
  const api = { offer: vi.fn(answers.offer ?? (async () => null)), check: vi.fn(answers.check ?? (async () => null)) };
  await view.renderAsync(<UpdateCard store={store} version={async () => VERSION} api={api} />);
  return api;
}

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const autoCheck = () => act(async () => void (await vi.advanceTimersByTimeAsync(AUTO_CHECK_MS)));
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const offerOf = (version: string, notes = ""): Answers => ({ offer: async () => ({ version, notes, url: "https://x/pkg" }) });

describe("the automatic check", () => {
  it.each([
    ["0.9.300", "0.9.300", false],
    ["0.9.300", "0.9.301", true],
    ["", "0.9.297", true],
  ])("with %j skipped and %s offered, shows the card: %s", async (skipped, offered, shows) => {
    patchUiPrefs({ updateSkipped: skipped });
    const api = await mount(offerOf(offered));
    expect(api.offer).not.toHaveBeenCalled();
    await autoCheck();
    expect(api.offer).toHaveBeenCalledWith(VERSION);
    expect($("[data-upd-title]")?.textContent ?? null).toBe(shows ? `Вышла версия ${offered}` : null);
  });

  it.each([
    ["the wizard is not done", (d: KestrixDocument) => (d.settings.wizardDone = false)],
    ["the what's-new dialog has releases to show", (d: KestrixDocument) => (d.settings.seenVersion = "0.9.1")],
  ])("shows nothing while %s", async (_, change) => {
    await mount(offerOf("0.9.301"), docWith(change));
    await autoCheck();
    expect($("[data-update-card]")).toBeNull();
  });

  it("shows nothing without a document", async () => {
    await mount(offerOf("0.9.301"), null);
    await autoCheck();
    expect($("[data-update-card]")).toBeNull();
  });

  it("an error of the check stays silent", async () => {
    await mount({ offer: async () => Promise.reject("net:timeout") });
    await autoCheck();
    expect($("[data-update-card]")).toBeNull();
  });
});

describe("the dialog", () => {
  it("notes of six items show four and a link to the rest, which opens the full list", async () => {
    await mount(offerOf("0.9.301", "- один\n- два\n- три\n- четыре\n- пять\n- **шесть**"));
    await autoCheck();
    expect([...view.host.querySelectorAll(".qn-upd__item")].map((li) => li.textContent)).toEqual(["один", "два", "три", "четыре"]);
    expect($("[data-upd-more]")?.textContent).toBe("Подробнее — ещё 2");
    act(() => $("[data-upd-more]")!.click());
    expect($("[data-upd-notes]")?.dataset.updNotes).toBe("full");
    expect($("[data-relnote]")?.dataset.relnote).toBe("#1");
  });

  it.each([
    ["no offer", async () => null],
    ["an http:404 offer", async () => Promise.reject("http:404")],
  ])("%s and a check answer give the manual note and button without «Обновить»", async (_, offer) => {
    await mount({ offer, check: async () => ({ version: "99.0.1", url: "https://x/qn.deb", notes: "" }) });
    await autoCheck();
    expect($("[data-upd-title]")?.textContent).toBe("Вышла версия 99.0.1");
    expect($("[data-upd-manual-note]")?.textContent).toBe("Новая версия есть, но автоматической установки для неё пока нет — скачайте установщик вручную.");
    expect($("[data-upd-download]")?.textContent).toBe("Скачать установщик вручную");
    expect($("[data-upd-install]")).toBeNull();
  });

  it("a check answer without an address says the update is for another platform", async () => {
    await mount({ check: async () => ({ version: "99.0.1", url: "", notes: "" }) });
    await autoCheck();
    expect($("[data-upd-manual-note]")?.textContent).toBe("Обновления для этой системы пока нет: сервер отдаёт установщик для другой платформы.");
    expect($("[data-upd-download]")).toBeNull();
  });

  it("the skip link stores the version and hides the card", async () => {
    await mount(offerOf("0.9.301"));
    await autoCheck();
    act(() => $("[data-upd-skip]")!.click());
    expect(getUiPrefs().updateSkipped).toBe("0.9.301");
    expect($("[data-update-card]")).toBeNull();
  });
});

describe("the manual check", () => {
  it("with 0.9.300 skipped and offered shows it and clears the skip", async () => {
    patchUiPrefs({ updateSkipped: "0.9.300" });
    await mount(offerOf("0.9.300"));
    act(() => void requestUpdateCheck());
    expect($("[data-upd-title]")?.textContent).toBe("Проверяем обновление…");
    await settle();
    expect($("[data-upd-title]")?.textContent).toBe("Вышла версия 0.9.300");
    expect(getUiPrefs().updateSkipped).toBe("");
  });

  it("with nothing newer says so, also before the wizard is done", async () => {
    await mount({}, docWith((d) => (d.settings.wizardDone = false)));
    act(() => void requestUpdateCheck());
    await settle();
    expect($("[data-upd-title]")?.textContent).toBe("Обновлений нет");
    expect($("[data-upd-line]")?.textContent).toBe(`Установлена последняя версия — ${VERSION}.`);
    expect($("[data-upd-close]")?.textContent).toBe("Понятно");
    act(() => $("[data-upd-close]")!.click());
    expect($("[data-update-card]")).toBeNull();
  });

  it("a failed check shows its text and retries", async () => {
    const api = await mount({ offer: async () => Promise.reject("http:500") });
    act(() => void requestUpdateCheck());
    await settle();
    expect($("[data-upd-title]")?.textContent).toBe("Проверить не удалось");
    expect($("[data-upd-line]")?.textContent).toBe("Сервер ответил кодом 500.");
    act(() => $("[data-upd-retry]")!.click());
    await settle();
    expect(api.offer).toHaveBeenCalledTimes(2);
  });
});

describe("installing", () => {
  it("nothing to install counts the use and offers the manual download", async () => {
    const store = createAppStore();
    store.setState({ data: docWith() });
    const api = { offer: async () => ({ version: "0.9.301", notes: "", url: "https://x/pkg" }), check: async () => null };
    const install = vi.fn(async () => false);
    await view.renderAsync(<UpdateCard store={store} version={async () => VERSION} api={api} install={install} />);
    await autoCheck();
    await act(async () => $("[data-upd-install]")!.click());
    await settle();
    expect($("[data-upd-error]")?.textContent).toBe("Сервер обновлений отвечает, что ставить нечего, хотя проверка версии нашла 0.9.301. Скачайте установщик вручную.");
    expect(invoke).toHaveBeenCalledWith("telemetry_note", { feature: "update-nothing-to-install", times: null });
    expect($("[data-upd-download]")).not.toBeNull();
  });
});
