// @vitest-environment jsdom
// The review card without an account key: the prompt in place of the error
// and its retry, its button opening the account section, and the exchange
// brought in by itself once a key is stored.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyPresence } from "../../core/accountKey";
import { mountRoot } from "../../testing/mountRoot";
import { reviewStandIn, untilShown } from "../../testing/reviewStandIn";
import { FbClientContext } from "../client/react";
import { StatusCard } from "./StatusCard";

vi.mock("../../core/bridge", () => ({ invoke: async () => ({ present: false }) }));

const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const PROFILE = { code: "QN7F2K", name: "Анна", email: null, requests_enabled: true, limits: {}, server_time: 1 };

beforeEach(() => setKeyPresence("absent"));

describe("the review card without a key", () => {
  it("asks for the key with a way to the section, and comes online once one is stored", async () => {
    let key = false;
    const activate = vi.fn(async () => {
      if (!key) throw { http: 0, code: "no_key", message: "no entry in the secret service", data: null };
      return PROFILE;
    });
    const fb = reviewStandIn({ activate, inbox: async () => ({ server_time: 1, threads: [] }), queue: async () => ({ queue: { ups: [], dls: [], msgs: [] }, held: [] }) });
    await view.renderAsync(
      <FbClientContext.Provider value={fb}>
        <StatusCard compact />
      </FbClientContext.Provider>,
    );
    await untilShown(() => $("[data-no-key-prompt=review]") !== null, "no key prompt");
    const card = $("[data-fb-status-card]")!;
    expect(card.textContent).toContain("Для онлайн-фидбэка нужен ключ аккаунта");
    // Neither the raw code nor the store's English text, and no retry that cannot help.
    expect(card.textContent).not.toContain("no_key");
    expect(card.textContent).not.toContain("secret service");
    expect($("[data-fb-retry]")).toBeNull();

    const opened: unknown[] = [];
    const on = (e: Event) => opened.push((e as CustomEvent).detail);
    window.addEventListener("qn-open-settings", on);
    act(() => $("[data-no-key-open]")!.click());
    window.removeEventListener("qn-open-settings", on);
    expect(opened).toEqual([{ cat: "account" }]);

    const before = activate.mock.calls.length;
    key = true;
    act(() => setKeyPresence("present"));
    await untilShown(() => card.dataset.fbStatusCard === "on", "the card did not come online");
    expect(activate.mock.calls.length).toBe(before + 1);
    expect($("[data-no-key-prompt]")).toBeNull();
  });
});
