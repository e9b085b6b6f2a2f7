// @vitest-environment jsdom
// Voice mode without an account key: the prompt with the way to the key,
// and nothing sent until a key is stored.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setKeyPresence } from "../../core/accountKey";
import { mountRoot } from "../../testing/mountRoot";
import type { ConversationState, VoiceConversation } from "./conversation";
import { VoicePanel } from "./VoicePanel";

vi.mock("./voiceTurn", () => ({ voiceContext: async () => undefined, voiceContextRunning: () => true }));

function standIn() {
  const state: ConversationState = { turns: [], waiting: false, live: "", error: null, clipPhase: "idle", clip: null, level: 0, saving: [] };
  const send = vi.fn(async () => true);
  const conv = {
    state,
    subscribe: () => () => undefined,
    snapshot: () => state,
    enter: () => undefined,
    leave: () => undefined,
    shownTurns: () => [],
    send,
  } as unknown as VoiceConversation;
  return { conv, send };
}

const view = mountRoot();
const $ = <T extends HTMLElement>(sel: string) => view.host.querySelector<T>(sel);
afterEach(() => setKeyPresence("unknown"));
// jsdom lays nothing out.
Element.prototype.scrollTo ??= () => undefined;

describe("voice mode without the account key", () => {
  it("says so with the way to the key and sends only once a key is stored", async () => {
    setKeyPresence("absent");
    const { conv, send } = standIn();
    await act(async () => view.render(<VoicePanel conv={conv} persona="Тувра" />));
    expect($("[data-no-key-prompt=voice]")?.textContent).toContain("Голосовой режим работает с ключом аккаунта");
    const input = $<HTMLTextAreaElement>("[data-voice-input]")!;
    const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    act(() => {
      set.call(input, "привет");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect($<HTMLButtonElement>("[data-voice-send]")!.disabled).toBe(true);
    act(() => setKeyPresence("present"));
    expect($("[data-no-key-prompt]")).toBeNull();
    expect($<HTMLButtonElement>("[data-voice-send]")!.disabled).toBe(false);
    await act(async () => $<HTMLButtonElement>("[data-voice-send]")!.click());
    expect(send).toHaveBeenCalledWith("привет");
  });
});
