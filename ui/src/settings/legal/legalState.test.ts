import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LegalSummary } from "../../core/native/legal";
import * as legal from "./legalState";
import { acceptance, summary } from "./summary.test-util";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: () => Promise.resolve(() => undefined),
}));

const calls = (cmd: string) => invoke.mock.calls.filter(([c]) => c === cmd);
const settle = () => new Promise((r) => setTimeout(r, 0));

function nativeSide(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    const answer = answers[cmd];
    if (!answer) throw new Error(`unexpected ${cmd}`);
    return answer(args);
  });
}

beforeEach(() => {
  invoke.mockReset();
  legal.resetLegalStateForTests();
});
afterEach(() => legal.resetLegalStateForTests());

describe("legalDocUrl", () => {
  it.each([
    ["a relative entry is joined to the site", { license: "/legal/license-1.2.html" }, "license", "https://qn.example/legal/license-1.2.html"],
    ["an https entry is used as it stands", { offer: "https://docs.example/offer" }, "offer", "https://docs.example/offer"],
    ["telemetry falls back to the consent_pd entry", { consent_pd: "/legal/pd.html" }, "consent_telemetry", "https://qn.example/legal/pd.html"],
    ["telemetry's own entry wins over consent_pd", { consent_telemetry: "/t", consent_pd: "/pd" }, "consent_telemetry", "https://qn.example/t"],
    ["no entry gives the page of documents", {}, "privacy", "https://qn.example/legal/"],
    ["a plain http entry is not used", { privacy: "http://plain.example/p" }, "privacy", "https://qn.example/legal/"],
  ])("%s", async (_, urls, doc, want) => {
    nativeSide({ legal_state: () => summary({ urls }) });
    await legal.legalState();
    expect(legal.legalDocUrl(doc, "https://qn.example/")).toBe(want);
  });
});

describe("the cached state", () => {
  it("counts a consent accepted at a replaced edition as not accepted", async () => {
    nativeSide({
      legal_state: () =>
        summary({ accepted: { consent_telemetry: acceptance(), consent_mailing: acceptance() }, stale: ["consent_telemetry"] }),
    });
    await legal.legalState();
    expect(legal.legalAccepted("consent_telemetry")).toBe(false);
    expect(legal.legalAccepted("consent_mailing")).toBe(true);
    expect(legal.legalAccepted("offer")).toBe(false);
  });

  it.each([
    [undefined, true],
    [null, true],
    [true, true],
    [false, false],
  ])("crash reports with crash_anon %s are on: %s", async (crash, on) => {
    nativeSide({ legal_state: () => summary({ crash_anon: crash }) });
    await legal.legalState();
    expect(legal.crashAnonOn()).toBe(on);
  });

  it("keeps the newer answer when an older call answers last, and tells the listeners", async () => {
    let answerState: (s: LegalSummary) => void = () => undefined;
    invoke.mockImplementation((cmd: string) => {
      if (cmd === "legal_state") return new Promise((r) => (answerState = r));
      return Promise.resolve(summary({ accepted: { offer: acceptance() } }));
    });
    const heard: (LegalSummary | null)[] = [];
    legal.onLegalState((s) => heard.push(s));
    const reading = legal.legalState();
    await legal.legalAccept("offer", "text");
    answerState(summary());
    await reading;
    expect(Object.keys(legal.legalCached()!.accepted)).toEqual(["offer"]);
    expect(heard).toHaveLength(1);
  });

  it("sends the interface language and a trimmed address or null", async () => {
    nativeSide({ legal_accept: () => summary() });
    await legal.legalAccept("consent_mailing", "Присылать", "  me@example.org ");
    await legal.legalAccept("consent_mailing", "Присылать", "   ");
    expect(calls("legal_accept").map(([, a]) => a)).toEqual([
      { doc: "consent_mailing", text: "Присылать", lang: "ru", email: "me@example.org" },
      { doc: "consent_mailing", text: "Присылать", lang: "ru", email: null },
    ]);
  });

  it("on failures: the state keeps the cache, the versions answer it, the flush answers 0, a change rejects", async () => {
    nativeSide({ legal_state: () => summary({ pending: 3 }) });
    await legal.legalState();
    invoke.mockRejectedValue(new Error("net:timeout"));
    expect(await legal.legalState()).toBeNull();
    expect((await legal.legalVersions())?.pending).toBe(3);
    expect(await legal.legalFlush()).toBe(0);
    await expect(legal.legalRevoke("offer")).rejects.toThrow("net:timeout");
    expect(legal.legalCached()?.pending).toBe(3);
  });
});

describe("the consent queue", () => {
  it("shows the first request, settles in order, each once", async () => {
    const shown: (string | null)[] = [];
    legal.onConsentQueue((r) => shown.push(r?.kind ?? null));
    const first = legal.askConsent({ kind: "offer" });
    const second = legal.askConsent({ kind: "models", models: [{ id: "m1", label: "M1" }] });
    legal.answerConsent(false);
    legal.answerConsent(true);
    legal.answerConsent(true);
    expect(await first).toBe(false);
    expect(await second).toBe(true);
    expect(shown).toEqual([null, "offer", "models", null]);
  });
});

describe("ensureOfferAccepted", () => {
  it("answers at once while the offer is not needed or the state cannot be read", async () => {
    nativeSide({ legal_state: () => summary({ needs_offer: false }) });
    await expect(legal.ensureOfferAccepted()).resolves.toBe(true);
    legal.resetLegalStateForTests();
    invoke.mockRejectedValue(new Error("gone"));
    await expect(legal.ensureOfferAccepted()).resolves.toBe(true);
  });

  it.each([
    ["declined", false],
    ["accepted", true],
  ])("two callers share one dialog, %s", async (_, yes) => {
    nativeSide({ legal_state: () => summary({ needs_offer: true }) });
    const kinds: (string | null)[] = [];
    legal.onConsentQueue((r) => kinds.push(r?.kind ?? null));
    const one = legal.ensureOfferAccepted().then(() => "ok", (e: { code: number; message: string }) => `${e.code} ${e.message}`);
    const two = legal.ensureOfferAccepted().then(() => "ok", (e: { code: number; message: string }) => `${e.code} ${e.message}`);
    await settle();
    expect(kinds).toEqual([null, "offer"]);
    legal.answerConsent(yes);
    const want = yes ? "ok" : "451 legal:offer";
    expect([await one, await two]).toEqual([want, want]);
    expect(calls("legal_state")).toHaveLength(2);
  });
});

describe("ensureModelLicences", () => {
  const CATALOGUE = [
    { id: "sd15", label: "SD 1.5", commercial: "terms" },
    { id: "rmbg", label: "RMBG", commercial: "no" },
    { id: "upscale", label: "Upscaler" },
  ];

  it.each([
    ["nothing to ask", ["", ""], [], null],
    ["only acknowledged ids", ["upscale", "upscale"], [], null],
    ["ids the catalogue does not hold", ["ghost"], [], null],
    ["repeats dropped, acknowledged ones left out", ["sd15", "rmbg", "sd15", "upscale", "ghost"], ["sd15", "rmbg"], ["sd15", "rmbg"]],
  ])("%s", async (_, ids, asked, acked) => {
    nativeSide({
      legal_state: () => summary({ models: { upscale: "2026-01-01T00:00:00+00:00" } }),
      models_status: () => CATALOGUE,
      legal_ack_models: (a) => summary({ models: Object.fromEntries((a.ids as string[]).map((id) => [id, "now"])) }),
    });
    const shown: string[][] = [];
    legal.onConsentQueue((r) => {
      if (r?.kind !== "models") return;
      shown.push(r.models.map((m) => m.id));
      queueMicrotask(() => legal.answerConsent(true));
    });
    await expect(legal.ensureModelLicences(ids)).resolves.toBe(true);
    expect(shown).toEqual(asked.length ? [asked] : []);
    expect(calls("legal_ack_models").map(([, a]) => a)).toEqual(acked ? [{ ids: acked }] : []);
  });

  it("declined: false, nothing acknowledged; a failing catalogue lets the download on", async () => {
    nativeSide({ legal_state: () => summary(), models_status: () => CATALOGUE });
    legal.onConsentQueue((r) => r && queueMicrotask(() => legal.answerConsent(false)));
    await expect(legal.ensureModelLicences(["rmbg"])).resolves.toBe(false);
    expect(calls("legal_ack_models")).toEqual([]);
    nativeSide({ legal_state: () => summary(), models_status: () => Promise.reject(new Error("no")) });
    await expect(legal.ensureModelLicences(["rmbg"])).resolves.toBe(true);
  });
});
