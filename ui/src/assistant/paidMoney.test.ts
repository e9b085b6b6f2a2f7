import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

const money = await import("./paidMoney");
const { fmtQnt, fmtRoubles, fmtTokens, priceLabel, spendLabel, tokensOf } = money;

const price = (rate: unknown) => ({ priced: true, tokens: 12, token_rate_kopecks: rate, price_kopecks: 48, reason: "" });

beforeEach(() => {
  money.resetPaidMoney();
  invoke.mockReset();
});

describe("money labels", () => {
  it.each([
    [0, "0", "0.00"],
    [1, "1", "0.01"],
    [0.4, "0.4", "0.00"],
    [0.5, "0.5", "0.01"],
    [1234, "1234", "12.34"],
    [9999, "9999", "99.99"],
    [10_000, "10000", "100"],
    [12_345, "12345", "123"],
    [1_000_000, "1000000", "10000"],
    [1.005, "1.01", "0.01"],
    [-0.001, "0", "0.00"],
    [100.5, "100.5", "1.01"],
    [Number.NaN, "—", "—"],
    ["12", "—", "—"],
  ])("%s gives tokens %s and roubles %s", (n, tokens, roubles) => {
    expect(fmtTokens(n)).toBe(tokens);
    expect(fmtRoubles(n)).toBe(roubles);
  });

  it.each([
    [0.004, "меньше 0.01 QNT"],
    [0, "меньше 0.01 QNT"],
    [0.005, "≈ 0.01 QNT"],
    [1000, "≈ 1000 QNT"],
    [null, "—"],
  ])("prices %s tokens as %s", (tokens, label) => {
    expect(priceLabel(tokens)).toBe(label);
  });

  it("shows no token figure of kopecks until the service named a rate", async () => {
    invoke.mockResolvedValue(price(null));
    expect([tokensOf(100), spendLabel(100), spendLabel(100, 2.5), fmtQnt(2.5)]).toEqual([null, null, { main: "2.5 QNT" }, "2.5 QNT"]);
    money.setRate(4);
    expect([tokensOf(100), spendLabel(100)]).toEqual([25, { main: "25 QNT" }]);
  });
});

describe("balance and rate", () => {
  it("take only sound figures and tell their listeners", () => {
    invoke.mockResolvedValue(price(4));
    const told = vi.fn();
    const stop = money.onBalance(told);
    for (const v of [-1, Number.POSITIVE_INFINITY, "5", null]) money.setBalance(v);
    expect([told.mock.calls.length, money.knownBalance()]).toEqual([0, null]);
    money.setBalance(0);
    money.setBalance(250);
    stop();
    expect([told.mock.calls.length, money.knownBalance()]).toEqual([2, 250]);
    for (const v of [0, -3, Number.NaN]) money.setRate(v);
    expect(money.knownRate()).toBeNull();
  });

  it("learns an unknown rate with one price request shared by its callers", async () => {
    let answer: (v: unknown) => void = () => {};
    invoke.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const both = Promise.all([money.ensureRate(), money.ensureRate()]);
    answer(price(3.5));
    expect(await both).toEqual([3.5, 3.5]);
    expect(invoke.mock.calls).toEqual([["agg_price", { req: { model: "gpt-image-25-sunburst", quality: "medium", size: "2K", shape: "16:9", references: 0 } }]]);
    expect(await money.ensureRate()).toBe(3.5);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it("a failed price request rethrows the service's error, and the rate stays unknown", async () => {
    invoke.mockRejectedValue({ code: 503, message: "нет", retry_after_seconds: 0 });
    await expect(money.priceOf({ model: "m" })).rejects.toMatchObject({ code: 503 });
    expect(await money.ensureRate()).toBeNull();
    invoke.mockResolvedValue(price(2));
    await expect(money.priceOf({ model: "m", references: 2 })).resolves.toEqual({ priced: true, tokens: 12, rateKopecks: 2, kopecks: 48, reason: "" });
    expect(invoke).toHaveBeenLastCalledWith("agg_price", { req: { model: "m", quality: "", size: "", shape: "", references: 2 } });
    expect(money.knownRate()).toBe(2);
  });

  it("asks for the model statistics once per page life", async () => {
    invoke.mockResolvedValue([{ model: "a", avg_tokens: 2 }, { model: 7, avg_tokens: 1 }]);
    expect(await money.modelStats()).toEqual([{ model: "a", avg: 2 }]);
    await money.modelStats();
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});
