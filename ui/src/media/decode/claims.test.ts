// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { clearClaims, elementOf, isClaimed, onClaim, registerElement, setClaimed } from "./claims";

describe("claims", () => {
  it("tells a key's listeners only when its claim changes", () => {
    const heard: string[] = [];
    const offA = onClaim("a", () => heard.push(`a:${isClaimed("a")}`));
    onClaim("b", () => heard.push(`b:${isClaimed("b")}`));
    setClaimed("a", true);
    setClaimed("a", true);
    setClaimed("b", false);
    setClaimed("b", true);
    clearClaims();
    offA();
    setClaimed("a", true);
    expect(heard).toEqual(["a:true", "b:true", "a:false", "b:false"]);
    clearClaims();
  });

  it("keeps the newest element getter when an older one unregisters", () => {
    const one = document.createElement("video");
    const two = document.createElement("video");
    const offOne = registerElement("c", () => one);
    const offTwo = registerElement("c", () => two);
    offOne();
    expect(elementOf("c")).toBe(two);
    offTwo();
    expect(elementOf("c")).toBeNull();
  });
});
