// @vitest-environment jsdom
// The account section's states against a scripted native side: empty,
// checking, signed in, the key refused, no connection, the password store
// failing, signing out; the key masked until revealed, never left in the
// page once kept; the presence the other places ask follows.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../../core/model/types";
import { keyPresence, setKeyPresence } from "../../core/accountKey";
import { mountRoot } from "../../testing/mountRoot";
import { AccountSection } from "./AccountSection";
import { whoOf } from "./accountModel";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

type Answer = (args: Rec) => unknown;
function nativeSide(answers: Record<string, Answer>) {
  invoke.mockImplementation(async (cmd: string, args: Rec) => {
    const answer = answers[cmd];
    if (!answer) return cmd === "service_host_get" ? { host: "api.test", source: "build", chosen: "", build: "api.test" } : null;
    return answer(args);
  });
}
const calls = (cmd: string) => invoke.mock.calls.filter(([c]) => c === cmd);
const refusal = (code: string, message = "") => () => Promise.reject({ http: 0, code, message, data: null });

const KEY = "qk_live_5e0c91";
const SIGNED_IN = { state: "signed_in", name: "Анна Лебедева", email: "anna@example.test", code: "QN7F2K" };

const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const state = () => $("[data-account-state]")?.getAttribute("data-account-state");
const stateText = () => $("[data-account-state]")?.textContent;
const field = () => $("[data-account-key]") as HTMLInputElement;
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

function type(input: HTMLInputElement, value: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  act(() => {
    set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const click = (sel: string) => act(() => void $(sel)?.click());

async function show() {
  await view.renderAsync(<AccountSection settings={{}} onChange={vi.fn()} onData={vi.fn()} />);
  await flush();
}

beforeEach(() => {
  invoke.mockReset();
  setKeyPresence("unknown");
});

describe("the account section", () => {
  it("without a key: empty, the key masked until revealed, then checked and kept", async () => {
    let answerSave: (v: unknown) => void = () => undefined;
    nativeSide({
      account_key_state: () => ({ present: false }),
      account_key_save: () => new Promise((r) => (answerSave = r)),
    });
    await show();
    expect(state()).toBe("empty");
    expect(calls("account_key_check")).toHaveLength(0);
    expect(keyPresence()).toBe("absent");
    expect($("[data-account-sign-out]")).toBeNull();
    expect(($("[data-account-save]") as HTMLButtonElement).disabled).toBe(true);

    type(field(), KEY);
    expect(field().type).toBe("password");
    click("[data-account-reveal]");
    expect(field().type).toBe("text");
    click("[data-account-reveal]");
    expect(field().type).toBe("password");

    click("[data-account-save]");
    expect(state()).toBe("checking");
    expect(stateText()).toBe("Проверяю ключ…");
    expect(field().readOnly).toBe(true);
    expect(calls("account_key_save")).toEqual([["account_key_save", { key: KEY }]]);
    await act(async () => answerSave({ ...SIGNED_IN, stored: true }));
    await flush();
    expect(state()).toBe("signed_in");
    expect(stateText()).toBe("Вошли как Анна Лебедева (anna@example.test)");
    // Kept in the password store, gone from the page.
    expect(field().value).toBe("");
    expect(view.host.innerHTML.includes(KEY)).toBe(false);
    expect(keyPresence()).toBe("present");
    expect($("[data-account-sign-out]")).not.toBeNull();
  });

  it("with a stored key: checked on opening", async () => {
    nativeSide({ account_key_state: () => ({ present: true }), account_key_check: () => SIGNED_IN });
    await show();
    expect(calls("account_key_check")).toHaveLength(1);
    expect(state()).toBe("signed_in");
    expect(field().placeholder).toBe("Ключ сохранён — вставьте новый, чтобы заменить");
  });

  it.each([
    ["refused", { state: "refused", http: 401, code: "unknown_key", stored: false }, "Ключ не подходит", "absent", KEY],
    ["offline", { state: "offline", code: "net:connect", stored: true }, "Нет связи — ключ сохранён, проверю позже", "present", ""],
    ["unchecked", { state: "unchecked", http: 503, code: "server_error", stored: true }, "Ключ сохранён, но сервис сейчас не смог его проверить. Проверю позже.", "present", ""],
  ])("a save answered %s says so", async (kind, answer, text, presence, left) => {
    nativeSide({ account_key_state: () => ({ present: false }), account_key_save: () => answer });
    await show();
    type(field(), KEY);
    await act(async () => void $("[data-account-save]")?.click());
    await flush();
    expect(state()).toBe(kind);
    expect(stateText()).toBe(text);
    expect(keyPresence()).toBe(presence);
    // A refused key stays in the field (masked) to be mended.
    expect(field().value).toBe(left);
    expect(field().type).toBe("password");
  });

  it.each([
    ["key_store", "the secret service did not answer within 10 seconds", "Системное хранилище паролей недоступно — ключ не сохранён. Разблокируйте связку ключей и попробуйте снова."],
    ["key_bad", "в ключе есть управляющие символы", "В ключе есть лишние символы — скопируйте его ещё раз."],
    ["internal", "boom", "Не получилось — попробуйте ещё раз."],
  ])("a refused save (%s) shows a Russian sentence, never the code or the store's text", async (code, message, text) => {
    nativeSide({ account_key_state: () => ({ present: false }), account_key_save: refusal(code, message) });
    await show();
    type(field(), KEY);
    await act(async () => void $("[data-account-save]")?.click());
    await flush();
    expect(state()).toBe("error");
    expect(stateText()).toBe(text);
    expect(view.host.textContent?.includes(code)).toBe(false);
    expect(view.host.textContent?.includes(message)).toBe(false);
  });

  it("«Выйти» removes the key and tells the other places", async () => {
    nativeSide({ account_key_state: () => ({ present: true }), account_key_check: () => ({ state: "offline", code: "net:timeout" }) });
    await show();
    expect(state()).toBe("offline");
    await act(async () => void $("[data-account-sign-out]")?.click());
    await flush();
    expect(calls("account_key_remove")).toHaveLength(1);
    expect(state()).toBe("signed_out");
    expect(keyPresence()).toBe("absent");
    expect($("[data-account-sign-out]")).toBeNull();
  });

  it("the service host: saved through the command, a refusal shown as the command's sentence", async () => {
    nativeSide({
      account_key_state: () => ({ present: false }),
      service_host_set: (args) =>
        args.host === "bad/host"
          ? Promise.reject(new Error("адрес сервиса — имя хоста из латинских букв, цифр, точек и дефисов, при необходимости с двоеточием и портом"))
          : { host: args.host, source: "file", chosen: args.host, build: "api.test" },
    });
    await show();
    const host = $("[data-service-host]") as HTMLInputElement;
    type(host, "bad/host");
    await act(async () => void $("[data-service-host-save]")?.click());
    await flush();
    expect($("[data-service-host-line]")?.className).toBe("qs-danger");
    type(host, "svc.example.org:8443");
    await act(async () => void $("[data-service-host-save]")?.click());
    await flush();
    expect(calls("service_host_set").at(-1)).toEqual(["service_host_set", { host: "svc.example.org:8443" }]);
    expect($("[data-service-host-line]")?.textContent).toBe("Программа обращается к svc.example.org:8443.");
  });
});

describe("who the profile names", () => {
  it.each([
    ["Анна", "a@x.test", "C1", "Анна (a@x.test)"],
    ["  ", "a@x.test", "C1", "a@x.test"],
    ["Анна", null, "C1", "Анна"],
    ["", null, "C1", "C1"],
  ])("%j %j %j reads %j", (name, email, code, out) => expect(whoOf(name, email, code)).toBe(out));
});
