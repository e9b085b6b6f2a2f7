// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";

// A library row whose address is not known at the first render.
const known = new Map<string, string>();
const pending = new Map<string, () => void>();
vi.mock("./refs", () => ({
  toLibraryRef: (id: string) => id,
  cachedRef: (ref: string) => known.get(ref),
  resolveLibraryRef: (ref: string) =>
    new Promise<void>((resolve) => pending.set(ref, () => {
      known.set(ref, `asset://localhost/${ref}`);
      resolve();
    })),
  libraryEntry: () => null,
  libraryFilePath: () => null,
  libraryPathForRow: () => null,
  noteLibraryRow: () => undefined,
}));

const { useMediaUrl } = await import("./useMediaUrl");

function Shown({ id }: { id: string }) {
  const url = useMediaUrl(id);
  return <span data-url={url ?? ""} />;
}

const view = mountRoot();
const shown = () => view.host.querySelector("span")!.dataset.url;

describe("useMediaUrl", () => {
  it("draws the address once a resolution that was still running completes", async () => {
    view.render(<Shown id="a.mp4" />);
    expect(shown()).toBe("");
    await act(async () => pending.get("a.mp4")!());
    expect(shown()).toBe("asset://localhost/a.mp4");
  });

});
