// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { LegalSummary } from "../../core/native/legal";
import { resetSupportContactsForTests } from "../../support";
import { mountRoot } from "../../testing/mountRoot";
import { LegalGate } from "./LegalGate";
import { LegalLink } from "./LegalModal";
import * as legal from "./legalState";
import { acceptance, summary } from "./summary.test-util";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: () => Promise.resolve(() => undefined),
}));

// The native side's consent state as far as these screens read it.
function nativeState(start: LegalSummary, refuse: Record<string, string> = {}) {
  let state = start;
  const derive = () => {
    const lic = state.accepted.license;
    state = {
      ...state,
      needs_license: !lic || lic.version !== "1.1",
      needs_offer: !state.accepted.offer,
      license_before: !!lic,
      needs_transitional: !!lic && lic.version !== "1.1" && !state.accepted.transitional,
    };
  };
  derive();
  invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === "legal_accept") {
      const doc = args.doc as string;
      if (refuse[doc]) throw new Error(refuse[doc]);
      state = { ...state, accepted: { ...state.accepted, [doc]: acceptance() }, reask: state.reask.filter((d) => d !== doc) };
      derive();
    } else if (cmd === "legal_reask_done") {
      state = { ...state, reask: [] };
    } else if (cmd === "support_contacts") {
      return { support: "", docs: "", site: "https://qn.example" };
    } else if (cmd === "legal_flush") {
      return 0;
    } else if (!["legal_state", "legal_versions"].includes(cmd)) {
      return null;
    }
    return state;
  });
}

const accepts = () => invoke.mock.calls.filter(([c]) => c === "legal_accept").map(([, a]) => [a.doc, a.text, a.email]);
const view = mountRoot();
const $ = (sel: string) => document.body.querySelector<HTMLElement>(sel);
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const click = async (sel: string) => {
  const el = $(sel);
  if (!el) throw new Error(`no ${sel}`);
  act(() => el.click());
  await flush();
};
function type(sel: string, value: string) {
  const input = $(sel) as HTMLInputElement;
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  act(() => {
    set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function gate() {
  await view.renderAsync(
    <LegalGate>
      <div data-app="" />
    </LegalGate>,
  );
  await flush();
}

beforeEach(() => {
  invoke.mockReset();
  legal.resetLegalStateForTests();
});

describe("the agreement screen", () => {
  it("holds the application back until the required box is ticked and accepted: one acceptance", async () => {
    nativeState(summary({ accepted: {} }));
    await gate();
    expect($("[data-legal-agreement]")?.dataset.legalAgreement).toBe("first");
    expect($("[data-app]")).toBeNull();
    expect(($("[data-legal-accept]") as HTMLButtonElement).disabled).toBe(true);
    expect(($("[data-legal-email]") as HTMLInputElement).disabled).toBe(true);
    await click("[data-legal-required]");
    await click("[data-legal-accept]");
    expect(accepts()).toEqual([["license", "Принимаю лицензионное соглашение и подтверждаю, что мне исполнилось 18 лет", null]]);
    expect($("[data-legal-agreement]")).toBeNull();
    expect($("[data-app]")).not.toBeNull();
  });

  it("with every box ticked sends the offer, both consents (the address trimmed) and the agreement, in order", async () => {
    nativeState(summary({ accepted: {} }));
    await gate();
    for (const box of ["[data-legal-required]", "[data-legal-box-offer]", "[data-legal-box-telemetry]", "[data-legal-box-mailing]"]) await click(box);
    type("[data-legal-email]", "  me@example.org  ");
    await click("[data-legal-accept]");
    expect(accepts()).toEqual([
      ["offer", "Принимаю условия облачных ИИ-сервисов (Оферта) — чтобы окно не появлялось перед первой генерацией", null],
      ["consent_telemetry", "Помогать улучшать программу: телеметрия и отчёты о сбоях", null],
      ["consent_mailing", "Присылать новости и предложения", "me@example.org"],
      ["license", "Принимаю лицензионное соглашение и подтверждаю, что мне исполнилось 18 лет", null],
    ]);
  });

  it("an agreement of an old edition asks for 1.1 with the transitional provisions", async () => {
    nativeState(summary({ accepted: { license: acceptance("1.0") } }));
    await gate();
    const screen = $("[data-legal-agreement]")!;
    expect(screen.dataset.legalAgreement).toBe("updated");
    expect(screen.textContent).toContain("Соглашение обновилось");
    const links = [...screen.querySelectorAll("a")].map((a) => `${a.textContent} ${a.getAttribute("href")}`);
    expect(links).toEqual([
      "Открыть лицензионное соглашение ↗ https://qn.example/legal/",
      "Открыть Переходные положения ↗ https://qn.example/legal/",
      "Сведения о сторонних компонентах #",
    ]);
    expect($("[data-legal-box-telemetry]")).toBeNull();
    await click("[data-legal-required]");
    await click("[data-legal-accept]");
    const text = "Принимаю лицензионное соглашение в редакции 1.1 и Переходные положения и подтверждаю, что мне исполнилось 18 лет";
    expect(accepts()).toEqual([
      ["transitional", text, null],
      ["license", text, null],
    ]);
    expect($("[data-app]")).not.toBeNull();
  });

  it("a refused acceptance stops the sequence, shows its text and keeps the screen", async () => {
    nativeState(summary({ accepted: {} }), { consent_telemetry: "неизвестный документ: consent_telemetry" });
    await gate();
    for (const box of ["[data-legal-required]", "[data-legal-box-telemetry]"]) await click(box);
    await click("[data-legal-accept]");
    expect(accepts().map(([doc]) => doc)).toEqual(["consent_telemetry"]);
    expect($("[data-legal-error]")?.textContent).toBe("неизвестный документ: consent_telemetry");
    expect($("[data-app]")).toBeNull();
  });

  it("shows the application when the state cannot be read", async () => {
    invoke.mockRejectedValue(new Error("gone"));
    await gate();
    expect($("[data-app]")).not.toBeNull();
  });
});

describe("the re-ask", () => {
  const stale = () =>
    summary({
      accepted: { license: acceptance(), consent_telemetry: acceptance(), consent_mailing: acceptance() },
      stale: ["consent_telemetry", "consent_mailing"],
      reask: ["consent_telemetry", "consent_mailing"],
    });

  it.each([
    ["both left unticked: only the closing, with both", [], [], ["consent_telemetry", "consent_mailing"]],
    ["one kept: accepted again, the other closed", ["consent_mailing"], ["consent_mailing"], ["consent_telemetry"]],
  ])("%s", async (_, tick, accepted, closed) => {
    nativeState(stale());
    await gate();
    expect($("[data-app]")).not.toBeNull();
    for (const doc of tick) await click(`[data-legal-reask-box="${doc}"]`);
    await click("[data-legal-reask-done]");
    expect(accepts().map(([doc]) => doc)).toEqual(accepted);
    expect(invoke.mock.calls.filter(([c]) => c === "legal_reask_done").map(([, a]) => a.docs)).toEqual([closed]);
    expect($("[data-legal-reask]")).toBeNull();
  });
  it("while it is shown, keys outside it never reach the application", async () => {
    nativeState(summary({ accepted: { license: acceptance(), consent_mailing: acceptance() }, stale: ["consent_mailing"], reask: ["consent_mailing"] }));
    await gate();
    const heard: string[] = [];
    const hear = (e: KeyboardEvent) => heard.push(`${(e.target as HTMLElement).tagName}:${e.key}`);
    document.addEventListener("keydown", hear);
    try {
      $("[data-app]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true }));
      $("[data-legal-reask-box]")!.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true }));
      expect(heard).toEqual([]);
      await click("[data-legal-reask-done]");
      $("[data-app]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true }));
      expect(heard).toEqual(["DIV:Delete"]);
    } finally {
      document.removeEventListener("keydown", hear);
    }
  });
});

describe("the asked dialogs", () => {
  it("the offer: one dialog for two callers; «Принимаю» accepts the paragraph and lets both on", async () => {
    nativeState(summary({ accepted: { license: acceptance() } }));
    await gate();
    const one = legal.ensureOfferAccepted();
    const two = legal.ensureOfferAccepted();
    await flush();
    expect(document.body.querySelectorAll("[data-legal-offer]")).toHaveLength(1);
    await click("[data-legal-offer-accept]");
    await expect(Promise.all([one, two])).resolves.toEqual([true, true]);
    expect(accepts()).toEqual([
      ["offer", "Облачные нейросети работают по Публичной оферте: цены в токенах, запросы уходят провайдерам моделей, в том числе за пределы России.\nПринимаю", null],
    ]);
    expect($("[data-legal-offer]")).toBeNull();
  });

  it("the offer refused by the native side stays open with the error; «Отмена» declines", async () => {
    nativeState(summary({ accepted: { license: acceptance() } }), { offer: "net:timeout" });
    await gate();
    const asked = legal.ensureOfferAccepted().catch((e: Error) => e.message);
    await flush();
    await click("[data-legal-offer-accept]");
    expect($("[data-legal-offer]")?.textContent).toContain("net:timeout");
    await click("[data-legal-offer-cancel]");
    await expect(asked).resolves.toBe("legal:offer");
  });

  it("the model licences: a card per model, the forbidden use warned of; «Скачать» acknowledges them", async () => {
    nativeState(summary({ accepted: { license: acceptance() } }));
    const base = invoke.getMockImplementation()!;
    invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === "models_status") {
        return [
          { id: "rmbg", label: "RMBG", holder: "Bria", spdx: "CC-BY-NC-4.0", license_url: "https://lic.example/nc", commercial: "no", manual_url: "https://hub.example/rmbg", assets: [{ name: "DirectML.dll" }] },
          { id: "sd15", label: "SD 1.5", commercial: "terms" },
        ];
      }
      if (cmd === "legal_ack_models") return summary({ models: { rmbg: "now", sd15: "now" } });
      return base(cmd, args);
    });
    await gate();
    const going = legal.ensureModelLicences(["rmbg", "sd15"]);
    await flush();
    await flush();
    const dialog = $("[data-legal-models]")!;
    expect(dialog.textContent).toContain("Лицензии моделей");
    const rmbg = $('[data-legal-model="rmbg"]')!;
    expect(rmbg.className).toContain("forbidden");
    expect(rmbg.textContent).toContain("Результаты этой модели нельзя использовать в коммерческих целях");
    expect(rmbg.textContent).toContain("ONNX Runtime");
    expect(rmbg.textContent).toContain("hub.example/rmbg ↗");
    expect($('[data-legal-model="sd15"]')!.textContent).toContain("Правообладатель—");
    await click("[data-legal-models-accept]");
    await expect(going).resolves.toBe(true);
    expect(invoke.mock.calls.filter(([c]) => c === "legal_ack_models").map(([, a]) => a.ids)).toEqual([["rmbg", "sd15"]]);
  });
});

describe("a new edition", () => {
  // The native side as it answers once the service published other editions.
  function published(start: LegalSummary) {
    let state = start;
    invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === "legal_accept") {
        const doc = args.doc as string;
        state = { ...state, accepted: { ...state.accepted, [doc]: acceptance(state.versions[doc] ?? "1.1") } };
        if (doc === "license") state = { ...state, needs_license: false, needs_transitional: false };
        return state;
      }
      if (cmd === "support_contacts") return { support: "", docs: "", site: "https://qn.example" };
      if (cmd === "legal_flush") return 0;
      return ["legal_state", "legal_versions"].includes(cmd) ? state : null;
    });
  }
  const boxText = (sel: string) => $(sel)!.closest("label")!.textContent;

  it.each([
    [
      "accepted at 1.1, 1.2 published",
      summary({ accepted: { license: acceptance("1.1") }, versions: { license: "1.2" }, needs_license: true }),
      ["license"],
      "Принимаю лицензионное соглашение в редакции 1.2 и подтверждаю, что мне исполнилось 18 лет",
    ],
    [
      "accepted at 1.0, 1.2 published: the provisions with 1.2",
      summary({ accepted: { license: acceptance("1.0") }, versions: { license: "1.2" }, needs_license: true, needs_transitional: true }),
      ["transitional", "license"],
      "Принимаю лицензионное соглашение в редакции 1.2 и Переходные положения и подтверждаю, что мне исполнилось 18 лет",
    ],
  ])("%s: the box names the edition and its text is what is accepted", async (_, state, docs, text) => {
    published(state);
    await gate();
    expect(boxText("[data-legal-required]")).toBe(text);
    await click("[data-legal-required]");
    await click("[data-legal-accept]");
    expect(accepts()).toEqual(docs.map((doc) => [doc, text, null]));
  });

  it("a first acceptance with other editions published names each in its box", async () => {
    published(summary({ accepted: {}, license_before: false, needs_license: true, versions: { license: "1.2", offer: "3", consent_telemetry: "2" } }));
    await gate();
    for (const box of ["[data-legal-required]", "[data-legal-box-offer]", "[data-legal-box-telemetry]", "[data-legal-box-mailing]"]) await click(box);
    const shown = ["[data-legal-box-offer]", "[data-legal-box-telemetry]", "[data-legal-box-mailing]", "[data-legal-required]"].map(boxText);
    await click("[data-legal-accept]");
    expect(accepts().map(([, text]) => text)).toEqual(shown);
    expect(shown).toEqual([
      "Принимаю условия облачных ИИ-сервисов (Оферта) — чтобы окно не появлялось перед первой генерацией (редакция 3)",
      "Помогать улучшать программу: телеметрия и отчёты о сбоях (редакция 2)",
      "Присылать новости и предложения",
      "Принимаю лицензионное соглашение в редакции 1.2 и подтверждаю, что мне исполнилось 18 лет",
    ]);
  });

  it("a re-asked consent is accepted again with the new edition in its text", async () => {
    published(
      summary({
        accepted: { license: acceptance(), consent_telemetry: acceptance() },
        versions: { consent_telemetry: "2" },
        stale: ["consent_telemetry"],
        reask: ["consent_telemetry"],
      }),
    );
    await gate();
    await click('[data-legal-reask-box="consent_telemetry"]');
    await click("[data-legal-reask-done]");
    expect(accepts()).toEqual([["consent_telemetry", "Помогать улучшать программу: телеметрия и отчёты о сбоях (редакция 2)", null]]);
  });
});

describe("the mailing address on the agreement screen", () => {
  it.each(["abc@", "not an email", "a@b", "me@@example.org", "me@exa mple.org"])("«%s» stops everything with a Russian note", async (address) => {
    nativeState(summary({ accepted: {} }));
    await gate();
    for (const box of ["[data-legal-required]", "[data-legal-box-mailing]"]) await click(box);
    type("[data-legal-email]", address);
    await click("[data-legal-accept]");
    expect(accepts()).toEqual([]);
    expect($("[data-legal-error]")?.textContent).toContain("Проверьте адрес e-mail");
    expect($("[data-legal-agreement]")).not.toBeNull();
  });

  it("an empty address with the box ticked is no address: the consent goes without one", async () => {
    nativeState(summary({ accepted: {} }));
    await gate();
    for (const box of ["[data-legal-required]", "[data-legal-box-mailing]"]) await click(box);
    type("[data-legal-email]", "   ");
    await click("[data-legal-accept]");
    expect(accepts().map(([doc, , email]) => [doc, email])).toEqual([["consent_mailing", null], ["license", null]]);
  });
});

describe("the documents' links", () => {
  const opened = () => invoke.mock.calls.filter(([c]) => String(c).startsWith("plugin:opener|")).map(([c, a]) => [c, a.url ?? a.path]);

  async function agreement(over: { versions?: () => unknown; openUrl?: () => unknown } = {}) {
    nativeState(summary({ accepted: {} }));
    const base = invoke.getMockImplementation()!;
    invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === "legal_versions" && over.versions) return over.versions();
      if (cmd === "plugin:opener|open_url") return over.openUrl ? over.openUrl() : null;
      if (cmd === "plugin:opener|open_path") return null;
      if (cmd === "notices_path") return "/opt/qn/THIRD-PARTY-NOTICES.txt";
      return base(cmd, args);
    });
    await gate();
  }

  it("a document's link carries the site's address when the contacts come after the consent state", async () => {
    resetSupportContactsForTests();
    nativeState(summary({ accepted: {} }));
    const base = invoke.getMockImplementation()!;
    let release = () => undefined as void;
    const late = new Promise<void>((r) => (release = r));
    invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === "support_contacts") await late;
      if (cmd === "plugin:opener|open_url") return null;
      return base(cmd, args);
    });
    await gate();
    release();
    await flush();
    await flush();
    expect($('[data-legal-link="license"]')?.getAttribute("href")).toBe("https://qn.example/legal/");
    await click('[data-legal-link="license"]');
    expect(opened()).toEqual([["plugin:opener|open_url", "https://qn.example/legal/"]]);
  });

  it("the notices open from the program's folder, with no site asked", async () => {
    await agreement({ versions: () => Promise.reject(new Error("net:other")) });
    await click('[data-legal-link="third_party"]');
    expect(opened()).toEqual([["plugin:opener|open_path", "/opt/qn/THIRD-PARTY-NOTICES.txt"]]);
    expect($("[data-legal-address]")).toBeNull();
  });

  it.each([
    ["the site answered: the browser opens it, nothing more", {}, null],
    ["the site did not answer: opened, and the screen says so with the address", { versions: () => Promise.reject(new Error("net:other")) }, "offline"],
    ["the browser did not start: the address to open by hand", { openUrl: () => Promise.reject(new Error("spawn failed")) }, "failed"],
  ])("%s", async (_, over, trouble) => {
    await agreement(over);
    await click('[data-legal-link="license"]');
    expect(opened()).toEqual([["plugin:opener|open_url", "https://qn.example/legal/"]]);
    expect($("[data-legal-address]")?.dataset.legalAddress ?? null).toBe(trouble);
    if (trouble) expect(($("[data-legal-address-url]") as HTMLInputElement).value).toBe("https://qn.example/legal/");
  });

  it("without a site's address nothing is handed to the browser, and the screen says why", async () => {
    // An unset service host leaves the site as "https://", and the documents' address as this.
    invoke.mockResolvedValue(null);
    await view.renderAsync(<LegalLink href="https:/legal/" attrs={{ "data-legal-link": "bare" }}>x</LegalLink>);
    await click('[data-legal-link="bare"]');
    expect(opened()).toEqual([]);
    expect($("[data-legal-address]")?.dataset.legalAddress).toBe("no_site");
  });
});
