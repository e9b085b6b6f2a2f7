// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { loadLanguage, setLanguage, t, type Language } from "../core/texts";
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

  describe("a document that is not UTF-8 text", () => {
    // The English dictionary at hand, so a switch of language takes effect at once.
    beforeAll(() => loadLanguage("en"));
    afterEach(() => act(() => void setLanguage("ru")));

    it.each([
      ["ru", /это не текст.*UTF-8.*оставлен как есть/, /в файле есть байты/],
      ["en", /it is not text.*UTF-8.*kept as it is/, /the file holds bytes/],
    ] as const)("is told what is wrong with it in %s, and that it was kept", async (language: Language, said, why) => {
      act(() => void setLanguage(language));
      const store = fakeStore(null as unknown as KestrixDocument);
      store.setState({ load: vi.fn(async () => undefined), loadError: { why: t("store.not_utf8"), kind: "not_text" } } as never);
      await view.renderAsync(
        <DocumentGuard store={store}>
          <p>work</p>
        </DocumentGuard>,
      );
      const shown = view.host.textContent ?? "";
      expect(shown).toMatch(said);
      expect(shown).toMatch(why);
      expect(shown).not.toMatch(/антивирус|antivirus|облачн|cloud client/);
    });
  });
});
