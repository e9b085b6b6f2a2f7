// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import { current, publish, subscribe, usePublish } from "./context";

function Canvas({ name }: { name: string }) {
  usePublish(() => ({ canvasName: name }), [name]);
  return null;
}

describe("the assistant context", () => {
  const mounted = mountRoot();

  it("removes only what a publication put there, and tells its listeners of each change", () => {
    const told = vi.fn();
    const stop = subscribe(told);
    const frame = publish({ area: "notes" });
    const notes = publish({ noteTitle: "План", area: "notes" });
    const newer = publish({ noteTitle: "Смета" });
    notes();
    notes();
    expect(current()).toEqual({ noteTitle: "Смета" }); // the area went with the second publication, the newer title stayed
    frame(); // its area value was already replaced and removed
    newer();
    expect(current()).toEqual({});
    stop();
    expect(told).toHaveBeenCalledTimes(5);
  });

  it("publishes while a component is mounted, anew on a change, and takes back only its own key on unmount", () => {
    const other = publish({ clipName: "Интро" });
    mounted.render(<Canvas name="Доска" />);
    expect(current()).toEqual({ clipName: "Интро", canvasName: "Доска" });
    mounted.render(<Canvas name="Афиша" />);
    expect(current().canvasName).toBe("Афиша");
    mounted.render(null);
    expect(current()).toEqual({ clipName: "Интро" });
    other();
  });
});
