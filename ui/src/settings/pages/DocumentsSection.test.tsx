// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { configureActionLog, flushActionLog } from "../../core/actionlog";
import type { LegalSummary } from "../../core/native/legal";
import { mountRoot } from "../../testing/mountRoot";
import { resetLegalStateForTests } from "../legal/legalState";
import { acceptance, summary } from "../legal/summary.test-util";
import { DocumentsSection } from "./DocumentsSection";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: () => Promise.resolve(() => undefined),
}));

// The order every call reached the native side in, the action log's pushes among them.
let order: string[] = [];

function nativeSide(start: LegalSummary, extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  let state = start;
  invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    order.push(cmd);
    if (extra[cmd]) return extra[cmd](args);
    switch (cmd) {
      case "legal_accept":
        state = { ...state, accepted: { ...state.accepted, [args.doc as string]: acceptance() } };
        return state;
      case "legal_revoke": {
        const accepted = { ...state.accepted };
        delete accepted[args.doc as string];
        state = { ...state, accepted };
        return state;
      }
      case "legal_set_crash_anon":
        state = { ...state, crash_anon: args.on as boolean };
        return state;
      case "legal_state":
        return state;
      default:
        return null;
    }
  });
}

const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const args = (cmd: string) => invoke.mock.calls.filter(([c]) => c === cmd).map(([, a]) => a);
const switchOf = (row: string) => $(`[data-consent-row="${row}"] [data-consent-switch]`) as HTMLInputElement;
const click = async (el: HTMLElement | null) => {
  act(() => el!.click());
  await flush();
};

async function show() {
  await view.renderAsync(<DocumentsSection />);
  await flush();
}

beforeEach(() => {
  invoke.mockReset();
  order = [];
  resetLegalStateForTests();
  configureActionLog({ push: async (entries) => void order.push(`push:${entries.map((e) => e.name).join(",")}`) });
});

describe("the documents", () => {
  it("lists the seven with the editions accepted; a date that is no date leaves the date empty", async () => {
    nativeSide(summary({ accepted: { license: acceptance("1.1", "yesterday"), offer: acceptance("2", "2026-03-01T10:00:00+00:00") } }));
    await show();
    const lines = [...$("[data-legal-docs]")!.querySelectorAll("[data-legal-doc]")].map((l) => (l as HTMLElement).dataset.legalDoc);
    expect(lines).toEqual(["license", "offer", "privacy", "consent_telemetry", "consent_mailing", "third_party", "transitional"]);
    expect($('[data-legal-doc="license"] [data-legal-accepted]')?.textContent).toBe("принято: редакция 1.1, ");
    expect($('[data-legal-doc="offer"] [data-legal-accepted]')?.textContent).toMatch(/^принято: редакция 2, \S+/);
    expect($('[data-legal-doc="privacy"] [data-legal-accepted]')).toBeNull();
  });

  it("the third-party notice in the list opens the file the program carries, not the site", async () => {
    nativeSide(summary(), { notices_path: () => "/opt/qn/THIRD-PARTY-NOTICES.txt" });
    await show();
    await click($('[data-legal-doc="third_party"] a'));
    expect(args("plugin:opener|open_path")).toEqual([{ path: "/opt/qn/THIRD-PARTY-NOTICES.txt" }]);
    expect(args("plugin:opener|open_url")).toEqual([]);
  });

  it("the notices: the path opened, a missing file told under the list", async () => {
    nativeSide(summary(), { notices_path: () => "/opt/qn/THIRD-PARTY-NOTICES.txt" });
    await show();
    await click($("[data-legal-notices]"));
    expect(args("plugin:opener|open_path")).toEqual([{ path: "/opt/qn/THIRD-PARTY-NOTICES.txt" }]);
    expect($("[data-legal-notices-error]")).toBeNull();
    nativeSide(summary(), { notices_path: () => null });
    await click($("[data-legal-notices]"));
    expect($("[data-legal-notices-error]")?.textContent).toBe("Файл THIRD-PARTY-NOTICES не найден рядом с программой.");
  });
});

describe("the consent switches", () => {
  it("telemetry on sends its switch text, off revokes it", async () => {
    nativeSide(summary());
    await show();
    expect(switchOf("consent_telemetry").checked).toBe(false);
    await click(switchOf("consent_telemetry"));
    expect(args("legal_accept")).toEqual([
      { doc: "consent_telemetry", text: "Помогать улучшать программу: телеметрия и отчёты о сбоях", lang: "ru", email: null },
    ]);
    expect(switchOf("consent_telemetry").checked).toBe(true);
    await click(switchOf("consent_telemetry"));
    expect(args("legal_revoke")).toEqual([{ doc: "consent_telemetry", lang: "ru" }]);
    expect(switchOf("consent_telemetry").checked).toBe(false);
  });

  it("the mailing sends the address trimmed; once on, the field goes", async () => {
    nativeSide(summary());
    await show();
    const input = $("[data-consent-row=\"consent_mailing\"] [data-consent-email]") as HTMLInputElement;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    act(() => {
      set?.call(input, "  me@example.org ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(switchOf("consent_mailing"));
    expect(args("legal_accept")).toEqual([{ doc: "consent_mailing", text: "Присылать новости и предложения", lang: "ru", email: "me@example.org" }]);
    expect($("[data-consent-email]")).toBeNull();
  });

  it.each(["abc@", "not an email"])("the mailing with «%s» sends nothing and says what is wrong, until the address is mended", async (bad) => {
    nativeSide(summary());
    await show();
    const input = () => $("[data-consent-row=\"consent_mailing\"] [data-consent-email]") as HTMLInputElement;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    const typeIn = (value: string) =>
      act(() => {
        set?.call(input(), value);
        input().dispatchEvent(new Event("input", { bubbles: true }));
      });
    typeIn(bad);
    await click(switchOf("consent_mailing"));
    expect(args("legal_accept")).toEqual([]);
    expect(switchOf("consent_mailing").checked).toBe(false);
    expect($("[data-consent-email-bad]")?.textContent).toContain("Проверьте адрес e-mail");
    typeIn("me@example.org");
    expect($("[data-consent-email-bad]")).toBeNull();
    await click(switchOf("consent_mailing"));
    expect(args("legal_accept").map((a) => a.email)).toEqual(["me@example.org"]);
  });

  it("a consent of a published edition other than the program's is accepted with that edition in its text", async () => {
    nativeSide(summary({ versions: { consent_telemetry: "2" } }));
    await show();
    expect($('[data-consent-row="consent_telemetry"] label')?.textContent).toBe("Помогать улучшать программу: телеметрия и отчёты о сбоях (редакция 2)");
    await click(switchOf("consent_telemetry"));
    expect(args("legal_accept").map((a) => a.text)).toEqual(["Помогать улучшать программу: телеметрия и отчёты о сбоях (редакция 2)"]);
  });

  it.each([
    ["absent", undefined, true],
    ["null", null, true],
    ["off", false, false],
  ])("crash reports with crash_anon %s show %s and switch to the opposite", async (_, crash, on) => {
    nativeSide(summary({ crash_anon: crash }));
    await show();
    expect(switchOf("crash_anon").checked).toBe(on);
    await click(switchOf("crash_anon"));
    expect(args("legal_set_crash_anon")).toEqual([{ on: !on }]);
    expect(switchOf("crash_anon").checked).toBe(!on);
  });

  it("a refused change leaves the switch as the state says", async () => {
    nativeSide(summary(), { legal_accept: () => Promise.reject(new Error("net:timeout")) });
    await show();
    await click(switchOf("consent_telemetry"));
    expect(switchOf("consent_telemetry").checked).toBe(false);
    expect(switchOf("consent_telemetry").disabled).toBe(false);
  });
});

describe("the log and the e-mail", () => {
  it("clearing empties the file before the clearing's own entry goes out", async () => {
    nativeSide(summary());
    await show();
    await click($("[data-legal-log-clear]"));
    await act(() => flushActionLog());
    expect(order.filter((c) => c === "actionlog_clear" || c.startsWith("push:"))).toEqual(["actionlog_clear", "push:log.clear"]);
    expect($("[data-legal-log-cleared]")?.textContent).toBe("История очищена");
  });

  it("a failing clear shows nothing and records nothing", async () => {
    nativeSide(summary(), { actionlog_clear: () => Promise.reject(new Error("io")) });
    await show();
    await click($("[data-legal-log-clear]"));
    await act(() => flushActionLog());
    expect(order.filter((c) => c.startsWith("push:"))).toEqual([]);
    expect($("[data-legal-log-cleared]")).toBeNull();
  });

  it.each([
    ["declined: nothing sent", false, () => true, null, null],
    ["confirmed and done", true, () => true, "done", "Ваш e-mail удалён с сервера."],
    ["confirmed, the service does not know the key", true, () => Promise.reject(new Error("support:said:Адрес не найден")), "error", "Адрес не найден"],
  ])("«Удалить мой e-mail» %s", async (_, yes, answer, outcome, text) => {
    nativeSide(summary(), { ask_confirm: () => yes, account_email_delete: answer });
    await show();
    await click($("[data-legal-email-delete] button"));
    expect(args("ask_confirm")).toEqual([
      { title: "QN Veduzade", message: "Удалить ваш e-mail с сервера? Письма на этот адрес больше приходить не будут.", ok: "OK", cancel: "Отмена" },
    ]);
    expect(args("account_email_delete")).toHaveLength(yes ? 1 : 0);
    expect($("[data-legal-email-outcome]")?.dataset.legalEmailOutcome ?? null).toBe(outcome);
    expect($("[data-legal-email-outcome]")?.textContent ?? null).toBe(text);
  });
});
