import { describe, expect, it, vi } from "vitest";
import { t } from "../../core/texts";
import { CardError, fetchUpdateInfo, installUpdate, registerUpdateCheck, requestUpdateCheck, updateErrorText, updateIsNewer, type Updater } from "./updateCheck";

const CURRENT = "0.9.296";

describe("updateIsNewer", () => {
  it.each([
    ["v1.2.0", "1.2", false],
    ["1.2", "v1.2.0", false],
    ["1.10.0", "1.9.9", true],
    ["1.9.9", "1.10.0", false],
    ["1.2.3+build", "1.2.3", false],
    ["1.2.3-beta", "1.2.2", true],
    [" 2.0 ", "1.99.99", true],
    ["1.2.3.9", "1.2.3", false],
    ["x.y", "0", false],
  ])("%j over %j is %s", (a, b, newer) => {
    expect(updateIsNewer(a, b)).toBe(newer);
  });
});

describe("fetchUpdateInfo", () => {
  const manual = { version: "99.0.1", url: "https://x/qn.deb", notes: "n" };
  it.each([
    ["an offer is installable", async () => ({ version: "99.0.1", url: "https://x/p", notes: "" }), async () => null,
      { latest_version: "99.0.1", download_url: "https://x/p", notes: "", update_available: true, installable: true }],
    ["no offer and a check answer: a manual update", async () => null, async () => manual,
      { latest_version: "99.0.1", download_url: "https://x/qn.deb", notes: "n", update_available: true, installable: false }],
    ["an http:404 offer goes on to the check", async () => Promise.reject("http:404"), async () => manual,
      { latest_version: "99.0.1", download_url: "https://x/qn.deb", notes: "n", update_available: true, installable: false }],
    ["a failed check counts as no answer", async () => null, async () => Promise.reject("манифест обновлений недоступен: x"),
      { latest_version: CURRENT, download_url: null, notes: "", update_available: false, installable: false }],
    ["an address emptied for another system is no address", async () => null, async () => ({ ...manual, url: "" }),
      { latest_version: "99.0.1", download_url: null, notes: "n", update_available: true, installable: false }],
  ])("%s", async (_, offer, check, want) => {
    expect(await fetchUpdateInfo(CURRENT, { offer, check })).toEqual({ ...want, current_version: CURRENT });
  });

  it.each(["http:500", "net:timeout", "net:parse"])("an offer failing with %s fails the check", async (code) => {
    const check = vi.fn(async () => manual);
    await expect(fetchUpdateInfo(CURRENT, { offer: async () => Promise.reject(code), check })).rejects.toBe(code);
    expect(check).not.toHaveBeenCalled();
  });
});

describe("updateErrorText", () => {
  const storage = (inner: string) => `До хранилища, где лежит установщик, достучаться не удалось. Сервер обновлений при этом ответил — недоступно именно хранилище. Отказ похож вот на какой: ${inner}`;
  const signature = "Подпись обновления не сошлась: скачанный файл — не тот, что подписывал разработчик. Ставить его нельзя, и приложение этого не сделало. Текущая версия работает как работала; попробуйте позже или скачайте установщик вручную.";
  it.each([
    ["http:503", "check", "Сервер ответил кодом 503."],
    ["http:503", "install", storage("Сервер ответил кодом 503.")],
    ["The signature verification failed", "check", signature],
    ["The signature verification failed", "install", signature],
    ["untrusted comment missing", "install", signature],
    ["invalid peer certificate: UnknownIssuer", "install", storage(t("net.err.cert"))],
    ["failed to lookup address information", "install", storage(t("net.err.dns"))],
    ["operation timed out", "install", storage(t("net.err.timeout"))],
    ["TLS handshake eof", "check", t("net.err.tls")],
    ["Connection refused (os error 111)", "install", storage(t("net.err.connect"))],
    ["curl: (56) Recv failure", "install", storage(t("net.err.other"))],
    ["disk full", "install", "Поставить обновление не удалось: disk full"],
    ["disk full", "check", "Спросить сервер обновлений не удалось: disk full"],
  ] as const)("%j in the phase %s", (error, phase, text) => {
    expect(updateErrorText(error, phase)).toBe(text);
  });

  it("shows the card's own error unchanged", () => {
    expect(updateErrorText(new CardError("модуль обновления не загрузился: x signature"), "install")).toBe("модуль обновления не загрузился: x signature");
  });
});

describe("installUpdate", () => {
  const updater = (over: Partial<Updater>): Updater => ({ check: async () => ({ version: "99", currentVersion: CURRENT, body: "" }), downloadAndInstall: async () => undefined, ...over });

  it("reports received over total, capped at 1, and 0 while the total is unknown", async () => {
    const seen: number[] = [];
    const ok = await installUpdate((r) => seen.push(r), async () => updater({
      downloadAndInstall: async (on) => {
        on?.({ event: "Progress", data: { chunkLength: 10 } });
        on?.({ event: "Started", data: { contentLength: 100 } });
        on?.({ event: "Progress", data: { chunkLength: 40 } });
        on?.({ event: "Progress", data: { chunkLength: 80 } });
      },
    }));
    expect(ok).toBe(true);
    expect(seen).toEqual([0, 0.1, 0.5, 1]);
  });

  it.each([
    ["the module does not load", async () => Promise.reject(new Error("")), "модуль обновления не загрузился: причина не названа"],
    ["the check fails", async () => updater({ check: async () => Promise.reject("minisign key broken") }), "Подпись обновления не сошлась"],
    ["the install fails", async () => updater({ downloadAndInstall: async () => Promise.reject("disk full") }), "Поставить обновление не удалось: disk full"],
  ])("%s: rejects with the worded text", async (_, load, text) => {
    await expect(installUpdate(() => undefined, load)).rejects.toThrow(text);
  });

  it("answers false when the updater finds nothing", async () => {
    expect(await installUpdate(() => undefined, async () => updater({ check: async () => null }))).toBe(false);
  });
});

describe("requestUpdateCheck", () => {
  it("is false with no card and runs every mounted card's check", () => {
    expect(requestUpdateCheck()).toBe(false);
    const a = vi.fn();
    const b = vi.fn();
    const offA = registerUpdateCheck(a);
    const offB = registerUpdateCheck(b);
    expect(requestUpdateCheck()).toBe(true);
    offA();
    offB();
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([1, 1]);
    expect(requestUpdateCheck()).toBe(false);
  });
});
