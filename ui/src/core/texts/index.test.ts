// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

// A fixture English dictionary that lacks one key, to see the fallback; it
// is fetched as the page fetches it, unless `loaded` is false.
async function textsWith(en: Record<string, string>, { loaded = true } = {}) {
  vi.resetModules();
  vi.doMock("./en", () => ({ en }));
  const texts = await import("./index");
  if (loaded) expect(await texts.loadLanguage("en")).toBe(true);
  return texts;
}

// Every case loads the dictionaries afresh, which a busy machine takes seconds over.
vi.setConfig({ testTimeout: 30000 });

afterEach(() => {
  vi.doUnmock("./en");
  document.documentElement.lang = "ru";
});

describe("t", () => {
  it.each([
    ["ru", "start.status_offline", "Нет связи с программой"],
    ["ru", "no.such.key", "no.such.key"],
    ["ru", "", ""],
    ["ru", "toString", "toString"],
    ["ru", "constructor", "constructor"],
    ["en", "start.version", "Version"],
    ["en", "start.status_offline", "Нет связи с программой"], // missing in English
    ["en", "no.such.key", "no.such.key"],
    ["en", "__proto__", "__proto__"],
  ])("in %s, %j gives %j", async (language, key, text) => {
    const { t, setLanguage } = await textsWith({ "start.version": "Version" });
    await setLanguage(language);
    expect(t(key)).toBe(text);
  });

  it("gives an empty text for a key that is not a text", async () => {
    const { t } = await textsWith({});
    expect(t(undefined as unknown as string)).toBe("");
    expect(t(42 as unknown as string)).toBe("");
  });
});

describe("setLanguage", () => {
  it("switches the page language and tells the page, once per change", async () => {
    const { setLanguage, currentLanguage, t } = await textsWith({ "app.name": "QN Veduzade EN" });
    const changes = vi.fn();
    window.addEventListener("qn-lang", changes);
    try {
      await setLanguage("en");
      expect([currentLanguage(), document.documentElement.lang, t("app.name")]).toEqual(["en", "en", "QN Veduzade EN"]);
      await setLanguage("en");
      await setLanguage("de"); // anything else means Russian
      expect([currentLanguage(), document.documentElement.lang, t("app.name")]).toEqual(["ru", "ru", "QN Veduzade"]);
      expect(changes).toHaveBeenCalledTimes(2);
    } finally {
      window.removeEventListener("qn-lang", changes);
    }
  });
});

describe("the English dictionary, fetched on first use", () => {
  it("is not fetched at start; until it comes the page stays Russian, then it is put in force once", async () => {
    const fetched = vi.fn(() => ({ en: { "start.version": "Version" } }));
    vi.resetModules();
    vi.doMock("./en", fetched);
    const { setLanguage, withLanguage, currentLanguage, t, textsOfKey } = await import("./index");
    expect(fetched).not.toHaveBeenCalled();
    // Another language's texts, asked for quietly before it is here, fall back to Russian.
    expect(withLanguage("en", () => t("start.version"))).toBe("Версия");
    expect(textsOfKey("start.version").also).toEqual(["Версия"]);
    const changes = vi.fn();
    window.addEventListener("qn-lang", changes);
    try {
      const switching = setLanguage("en");
      expect([currentLanguage(), t("start.version"), document.documentElement.lang]).toEqual(["ru", "Версия", "ru"]);
      await Promise.all([switching, setLanguage("en")]);
      expect([currentLanguage(), t("start.version"), document.documentElement.lang]).toEqual(["en", "Version", "en"]);
      expect(fetched).toHaveBeenCalledTimes(1);
      expect(changes).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("qn-lang", changes);
    }
  });

  it("arriving after the user chose Russian again, it is not put in force", async () => {
    const { setLanguage, currentLanguage } = await textsWith({ "start.version": "Version" }, { loaded: false });
    const changes = vi.fn();
    window.addEventListener("qn-lang", changes);
    try {
      await Promise.all([setLanguage("en"), setLanguage("ru")]);
      expect(currentLanguage()).toBe("ru");
      expect(changes).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("qn-lang", changes);
    }
  });

  it("failing to come, leaves the page Russian and is fetched again the next time English is chosen", async () => {
    let fail = true;
    vi.resetModules();
    vi.doMock("./en", () => {
      if (fail) throw new Error("the chunk did not load");
      return { en: { "start.version": "Version" } };
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { setLanguage, currentLanguage, t } = await import("./index");
    await setLanguage("en");
    expect([currentLanguage(), t("start.version")]).toEqual(["ru", "Версия"]);
    expect(warn).toHaveBeenCalledOnce();
    fail = false;
    await setLanguage("en");
    expect([currentLanguage(), t("start.version")]).toEqual(["en", "Version"]);
  });
});

describe("dictionaries", () => {
  it("have the same keys and no empty text", async () => {
    vi.resetModules();
    const { ru } = await import("./ru");
    const { en } = await import("./en");
    expect(Object.keys(en).sort()).toEqual(Object.keys(ru).sort());
    const empty = [...Object.entries(ru), ...Object.entries(en)].filter(([, v]) => v.trim() === "");
    expect(empty).toEqual([]);
  });
});

describe("plural", () => {
  it.each([
    [1, "one"], [21, "one"], [101, "one"], [2, "few"], [4, "few"], [22, "few"], [-3, "few"],
    [0, "many"], [5, "many"], [11, "many"], [12, "many"], [14, "many"], [25, "many"], [111, "many"], [112, "many"], [1000, "many"],
  ])("Russian %i → %s", async (n, form) => {
    const { plural } = await textsWith({});
    expect(plural(n, "one", "few", "many", "ru")).toBe(form);
  });

  it.each([
    [1, "one"], [-1, "one"], [0, "many"], [2, "many"], [21, "many"],
  ])("English %i → %s", async (n, form) => {
    const { plural } = await textsWith({});
    expect(plural(n, "one", "few", "many", "en")).toBe(form);
  });
});

describe("placeholders", () => {
  it.each([
    [{ v0: "Холст", v1: 3 }, "Холст · Alt+3"],
    [{ v0: "Холст" }, "Холст · Alt+{v1}"],
    [{ v0: "Холст", v1: undefined }, "Холст · Alt+{v1}"],
    [{ v0: 0, v1: "" }, "0 · Alt+"],
    [{ toString: "x" }, "{v0} · Alt+{v1}"],
  ])("%j", async (params, text) => {
    const { t, translate, setLanguage } = await textsWith({ "app.name": "{v0} · Alt+{v1}" });
    await setLanguage("en");
    expect(t("app.name", params)).toBe(text);
    expect(translate("app.name", params)).toBe(text);
  });
});

describe("the Mac wording", () => {
  it.each([
    ["Ctrl+K — палитра", "Cmd+K — палитра"],
    ["CtrlK and Ctrl", "CtrlK and Cmd"],
    ["Показать в проводнике", "Показать в Finder"],
    ["В проводнике и из проводника", "В Finder и из Finder"],
    ["Из проводника", "Из Finder"],
    ["ав проводнике", "ав проводнике"],
    ["Show in Explorer, drop from Explorer", "Show in Finder, drop from Finder"],
    ["Internet Explorer", "Internet Explorer"],
  ])("%j → %j", async (text, mac) => {
    const { macText } = await textsWith({});
    expect(macText(text)).toBe(mac);
  });

  it.each([
    ["MacIntel Mozilla/5.0 (Macintosh)", true],
    ["iPad", true],
    ["Win32 Mozilla/5.0 (Windows NT 10.0)", false],
    ["Linux x86_64", false],
    ["Mac emulated on Windows", false],
  ])("platform %j is Mac: %s", async (text, mac) => {
    const { platformIsMac } = await textsWith({});
    expect(platformIsMac(text)).toBe(mac);
  });
});

describe("language choice", () => {
  it.each([
    ["ru-RU", "ru"], ["RU", "ru"], ["en-GB", "en"], ["de", "en"], ["", "ru"], [undefined, "ru"],
  ])("system language %j → %s", async (lang, chosen) => {
    const { systemLanguage } = await textsWith({});
    expect(systemLanguage(() => lang)).toBe(chosen);
  });

  it("a system language that cannot be read means Russian", async () => {
    const { systemLanguage } = await textsWith({});
    expect(systemLanguage(() => { throw new Error("no navigator"); })).toBe("ru");
  });

  it("withLanguage restores the language even when the action throws, and tells nobody", async () => {
    const { withLanguage, t, currentLanguage } = await textsWith({ "start.version": "Version" });
    const changes = vi.fn();
    window.addEventListener("qn-lang", changes);
    try {
      expect(withLanguage("en", () => t("start.version"))).toBe("Version");
      expect(() => withLanguage("en", () => { throw new Error("boom"); })).toThrow("boom");
      expect([currentLanguage(), t("start.version")]).toEqual(["ru", "Версия"]);
      expect(changes).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("qn-lang", changes);
    }
  });

  it("textsOfKey lists the key in every language that has it; textOf passes unknown values through", async () => {
    const { textsOfKey, textOf, hasText } = await textsWith({ "start.version": "Version" });
    expect(textsOfKey("start.version")).toEqual({ now: "Версия", also: ["Версия", "Version"] });
    expect(textsOfKey("start.status_offline").also).toEqual(["Нет связи с программой"]);
    expect([textOf("start.version"), textOf("свой текст"), textOf(7), hasText("nope"), hasText("start.version")]).toEqual([
      "Версия", "свой текст", "", false, true,
    ]);
  });
});

describe("the Russian texts of the built program, read before the first render", () => {
  // A fresh module as the program has it: no texts in the script, a file to read.
  async function programTexts(answer: () => Promise<Response>) {
    vi.resetModules();
    vi.doMock("./builtIn", () => ({ builtInRussian: null }));
    vi.stubGlobal("__QN_RU_TEXTS__", "/assets/ru-test.json");
    const fetched = vi.fn((_url: string) => answer());
    vi.stubGlobal("fetch", fetched);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const texts = await import("./index");
    return { texts, fetched, warn };
  }
  afterEach(() => vi.doUnmock("./builtIn"));

  it("come from the file, once, and are in force when the start resolves", async () => {
    const { texts, fetched, warn } = await programTexts(async () => Response.json({ "start.version": "Версия из файла" }));
    expect(texts.t("start.version")).toBe("start.version");
    await Promise.all([texts.startLanguage("ru"), texts.loadLanguage("ru")]);
    expect([texts.t("start.version"), texts.hasText("start.version"), texts.t("no.such.key")]).toEqual(["Версия из файла", true, "no.such.key"]);
    expect(fetched).toHaveBeenCalledTimes(1);
    expect(String(fetched.mock.calls[0]![0])).toBe("/assets/ru-test.json");
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    ["a missing file", async () => new Response("", { status: 404 })],
    ["a list in place of a dictionary", async () => Response.json(["Версия"])],
    ["a broken file", async () => new Response("{", { status: 200 })],
    ["a failed read", async () => Promise.reject(new TypeError("network"))],
  ])("after %s come from the script's own copy", async (_name, answer) => {
    const { texts, warn } = await programTexts(answer);
    await texts.startLanguage("ru");
    expect(texts.t("start.version")).toBe("Версия");
    expect(warn).toHaveBeenCalledOnce();
  });
});
