// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const asked: Record<string, unknown>[] = [];
let priceDown = false;
vi.mock("../../core/bridge", () => ({
  invoke: async (cmd: string, args: { req: Record<string, unknown> }) => {
    if (cmd !== "agg_price") return null;
    asked.push(args.req);
    if (priceDown) throw JSON.stringify({ code: 0, message: "цена недоступна: net:connect", retry_after_seconds: 0 });
    return { priced: true, tokens: args.req.quality === "high" ? 9 : 3, price_kopecks: 0, token_rate_kopecks: 100, reason: "" };
  },
  listen: async () => () => undefined,
}));

beforeEach(() => {
  vi.useFakeTimers();
  asked.length = 0;
  priceDown = false;
});
afterEach(() => vi.useRealTimers());
const { mountRoot } = await import("../../testing/mountRoot");
const { GenCard } = await import("./GenCard");
const { pictureModels } = await import("../gen/chatGen");

const cloud = pictureModels(new Set()).find((m) => m.qualities.length > 0)!;
const msg = (quality: string, askDone?: "failed" | "done") => ({
  ...(askDone ? { askDone } : {}),
  id: "m1",
  role: "assistant" as const,
  text: "",
  at: 1,
  ask: { kind: "gen" as const, prompt: "маяк", models: [cloud], model: cloud.id, shape: cloud.shapes[0]!.id, size: cloud.sizes[0]?.id ?? "", quality, count: 2 },
});

describe("the card's price", () => {
  const mounted = mountRoot();
  const card = (quality: string) => mounted.render(<GenCard msg={msg(quality)} busy={false} canRun onPick={() => undefined} onGenerate={() => undefined} />);
  const shown = () => mounted.host.querySelector<HTMLElement>("[data-gen-run]")?.dataset.genPrice;

  it("is asked once, 250 ms after the last change of the choice, and shown for the count", async () => {
    card("low");
    await act(async () => void vi.advanceTimersByTime(200));
    card("high");
    await act(async () => void vi.advanceTimersByTime(249));
    expect(asked).toEqual([]);
    await act(async () => void vi.advanceTimersByTime(1));
    expect(asked).toEqual([{ model: cloud.variant, quality: "high", size: cloud.sizes[0]?.id ?? "", shape: cloud.shapes[0]!.id, references: 0 }]);
    expect(shown()).toBe("9");
    expect(mounted.host.querySelector("[data-gen-run]")!.textContent).toContain("18");
  });

  it("comes back from memory for a choice already priced", async () => {
    card("high");
    await act(async () => void vi.advanceTimersByTime(250));
    card("low");
    await act(async () => void vi.advanceTimersByTime(250));
    card("high");
    await act(async () => undefined);
    expect(asked.map((r) => r.quality)).toEqual(["high", "low"]);
    expect(shown()).toBe("9");
  });
});

describe("the card's press", () => {
  const mounted = mountRoot();
  const press = () => mounted.host.querySelector<HTMLButtonElement>("[data-gen-run]");

  it("shows «—» for a price the service did not name", async () => {
    priceDown = true;
    mounted.render(<GenCard msg={msg("low")} busy={false} canRun onPick={() => undefined} onGenerate={() => undefined} />);
    await act(async () => void vi.advanceTimersByTime(250));
    expect(press()!.textContent).toBe("Сгенерировать · —");
  });

  it("a failed card offers the run again with its price; a done one offers nothing", async () => {
    const go = vi.fn();
    mounted.render(<GenCard msg={msg("high", "failed")} busy={false} canRun onPick={() => undefined} onGenerate={go} />);
    await act(async () => void vi.advanceTimersByTime(250));
    expect(mounted.host.querySelector<HTMLElement>("[data-gen-card]")!.dataset.state).toBe("failed");
    expect(press()!.textContent).toBe("Попробовать ещё раз · 18 QNT");
    expect(mounted.host.querySelector("[data-card-option]")).toBeNull();
    await act(async () => press()!.click());
    expect(go).toHaveBeenCalledTimes(1);
    mounted.render(<GenCard msg={msg("high", "done")} busy={false} canRun onPick={() => undefined} onGenerate={go} />);
    expect(press()).toBeNull();
  });
});

describe("the card without the account key", () => {
  const mounted = mountRoot();
  afterEach(async () => (await import("../../core/accountKey")).setKeyPresence("unknown"));

  it("offers the way to the key in place of the press, and gives the press back once a key is stored", async () => {
    const { setKeyPresence } = await import("../../core/accountKey");
    setKeyPresence("absent");
    mounted.render(<GenCard msg={msg("low")} busy={false} canRun onPick={() => undefined} onGenerate={() => undefined} />);
    expect(mounted.host.querySelector("[data-gen-run]")).toBeNull();
    expect(mounted.host.querySelector("[data-no-key-prompt=ai]")?.textContent).toContain("Облачные нейросети работают с ключом аккаунта");
    act(() => setKeyPresence("present"));
    expect(mounted.host.querySelector("[data-no-key-prompt]")).toBeNull();
    expect(mounted.host.querySelector("[data-gen-run]")).not.toBeNull();
  });
});
