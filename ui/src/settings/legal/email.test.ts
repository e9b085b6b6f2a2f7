import { describe, expect, it } from "vitest";
import { emailLooksValid, emailOptionalOk } from "./email";

describe("the mailing address", () => {
  it.each(["me@example.org", "  first.last+tag@mail.example.co.uk ", "имя@почта.рф", "a_b-c@x-y.io", "me@xn--80ak6aa92e.com"])("«%s» can take a letter", (a) => {
    expect(emailLooksValid(a)).toBe(true);
  });

  it.each([
    "abc@",
    "not an email",
    "@example.org",
    "me@example",
    "me@@example.org",
    "me@exa mple.org",
    "me@-example.org",
    "me@example..org",
    "me.@example.org",
    "m..e@example.org",
    "me@example.o",
    "me@example.123",
    `${"a".repeat(65)}@example.org`,
  ])("«%s» cannot", (a) => {
    expect(emailLooksValid(a)).toBe(false);
  });

  it("an empty field is no address at all, and passes", () => {
    expect(emailOptionalOk("   ")).toBe(true);
    expect(emailOptionalOk("abc@")).toBe(false);
  });
});
