// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import type { KestrixDocument } from "../core/model/types";
import { fakeStore } from "../testing/fakeStore";
import { mountRoot } from "../testing/mountRoot";
import { DocumentGuard } from "./DocumentGuard";

vi.mock("../core/guard/guard", () => ({
  createGuard: () => ({ start: async () => undefined, stop: () => undefined, getState: () => ({ dialog: null, exit: null }), subscribe: () => () => undefined }),
}));
vi.mock("../core/bridge", async (actual) => ({ ...(await actual<typeof import("../core/bridge")>()), setPageHooks: () => () => undefined }));

describe("DocumentGuard", () => {
  const view = mountRoot();

  it.each([
    ["a document already read at start is kept, with what changed since", { tasks: [] } as unknown as KestrixDocument, 0],
    ["no document yet is read", null, 1],
  ])("%s", async (_, doc, loads) => {
    const store = fakeStore(doc as KestrixDocument);
    const load = vi.fn(async () => undefined);
    store.setState({ load } as never);
    await view.renderAsync(
      <DocumentGuard store={store}>
        <p>work</p>
      </DocumentGuard>,
    );
    expect(load).toHaveBeenCalledTimes(loads);
  });
});
