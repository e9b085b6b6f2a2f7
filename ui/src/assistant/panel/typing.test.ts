import { describe, expect, it } from "vitest";
import { typedPrefix, typingPlan } from "./typing";

describe("typing out an answer", () => {
  it.each([
    [10, 220, 2],
    [100, 600, 7],
    [5000, 1400, 150],
  ])("%i characters take %i ms in steps of %i", (length, duration, perStep) => {
    expect(typingPlan(length)).toEqual({ duration, perStep });
  });

  it("cuts a shown prefix back to a word's end only past 60 % of it", () => {
    expect(typedPrefix("один два три", 10)).toBe("один два");
    expect(typedPrefix("очень-длинное-слово ещё", 10)).toBe("очень-длин");
    expect(typedPrefix("раз два\nтри", 10)).toBe("раз два");
    expect(typedPrefix("раз\nдва", 6)).toBe("раз\nдв");
    expect(typedPrefix("всё", 10)).toBe("всё");
  });
});
