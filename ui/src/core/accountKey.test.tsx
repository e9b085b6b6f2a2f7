// @vitest-environment jsdom
// The presence of the account key as the places that need it read it: asked
// once for many places at a time, and again when a place appears later, so a
// key stored or removed outside the page meanwhile is seen.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { keyPresence, setKeyPresence, useKeyPresence } from "./accountKey";
import { mountRoot } from "../testing/mountRoot";

let stored = false;
const asked = vi.fn();
vi.mock("./bridge", () => ({
  invoke: async (cmd: string) => {
    asked(cmd);
    return cmd === "account_key_state" ? { present: stored } : null;
  },
}));

function Place({ id }: { id: string }) {
  return <span data-place={id}>{useKeyPresence()}</span>;
}

const view = mountRoot();
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
afterEach(() => {
  vi.useRealTimers();
  setKeyPresence("unknown");
  asked.mockClear();
});

describe("the account key's presence", () => {
  it("is asked once for places appearing together, and again for one appearing later", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    stored = false;
    await act(async () => view.render(<><Place id="a" /><Place id="b" /></>));
    await flush();
    expect(asked).toHaveBeenCalledTimes(1);
    expect(view.host.textContent).toBe("absentabsent");

    // Stored outside the page, a second later.
    stored = true;
    vi.setSystemTime(Date.now() + 1500);
    await act(async () => view.render(<><Place id="a" /><Place id="b" /><Place id="c" /></>));
    await flush();
    expect(asked).toHaveBeenCalledTimes(2);
    expect(keyPresence()).toBe("present");
    expect(view.host.textContent).toBe("presentpresentpresent");
  });
});
