import { afterEach, describe, expect, it, vi } from "vitest";

// A fixture English dictionary that lacks one key, to see the fallback.
async function textsWith(en: Record<string, string>) {
  vi.resetModules();
  vi.doMock("./en", () => ({ en }));
  return import("./index");
}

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
    setLanguage(language);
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
      setLanguage("en");
      expect([currentLanguage(), document.documentElement.lang, t("app.name")]).toEqual(["en", "en", "QN Veduzade EN"]);
      setLanguage("en");
      setLanguage("de"); // anything else means Russian
      expect([currentLanguage(), document.documentElement.lang, t("app.name")]).toEqual(["ru", "ru", "QN Veduzade"]);
      expect(changes).toHaveBeenCalledTimes(2);
    } finally {
      window.removeEventListener("qn-lang", changes);
    }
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
