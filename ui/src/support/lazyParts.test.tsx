// @vitest-environment jsdom
import { act } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import { helpClose, helpOpen } from "./help/helpState";
import { HelpCentre } from "./lazyParts";

vi.mock("../core/app", () => ({ appVersion: async () => "0.9.296" }));
const view = mountRoot();
afterEach(() => helpClose());

it("fetches the help centre only with its first page, and keeps it once here", async () => {
  view.render(<HelpCentre />);
  expect(view.host.innerHTML).toBe("");
  act(() => helpOpen("manage"));
  for (let i = 0; i < 200 && !view.host.querySelector("[data-help-root]"); i++) await act(() => new Promise((r) => setTimeout(r, 5)));
  expect(view.host.querySelector("[data-help-root]")?.getAttribute("data-help-root")).toBe("manage");
  act(() => helpClose());
  expect(view.host.querySelector("[data-help-root]")).toBeNull();
  act(() => helpOpen("notes"));
  expect(view.host.querySelector("[data-help-root]")?.getAttribute("data-help-root")).toBe("notes");
});
