// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { createPlayer } from "./player";

// A video element whose plays answer when the test says; a pause turns a waiting play down.
function fakeVideo() {
  const waiting: { ok(): void; no(e: Error): void }[] = [];
  const el = document.createElement("video");
  Object.defineProperty(el, "paused", { value: true, writable: true });
  el.play = () => {
    (el as { paused: boolean }).paused = false;
    return new Promise<void>((ok, no) => waiting.push({ ok, no }));
  };
  el.pause = () => {
    (el as { paused: boolean }).paused = true;
    for (const w of waiting.splice(0)) w.no(Object.assign(new Error("cut"), { name: "AbortError" }));
  };
  return { el, waiting };
}

describe("the session's player", () => {
  it("a play turned down by a pause does not stop the play asked after it", async () => {
    const { el, waiting } = fakeVideo();
    const player = createPlayer({ muted: true, vol: 1 });
    player.attach(el);
    player.play();
    player.pause();
    player.play();
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(player.state().playing).toBe(true);
    waiting.shift()!.ok();
    await new Promise((r) => setTimeout(r, 0));
    expect(player.state().playing).toBe(true);
    player.stop();
  });
});
