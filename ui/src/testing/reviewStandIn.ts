// The page's review client over a stand-in of the native review commands,
// for the review screens' tests; the page around it answers nothing.
import { act } from "react";
import { defaultDocument } from "../core/model/defaults";
import type { FbApi } from "../core/native";
import { createReviewClient } from "../review/client/client";

export function reviewStandIn(api: Record<string, unknown>) {
  const doc = defaultDocument();
  return createReviewClient({
    api: { onEvent: async () => () => undefined, noticeNeeded: async () => false, ...api } as unknown as FbApi,
    doc: () => doc,
    persist: () => undefined,
    toast: () => undefined,
    chime: () => undefined,
    systemNotify: () => undefined,
    windowHidden: () => false,
    dispatch: () => undefined,
  });
}

/** Lets the page's promises and timers run until `check` holds, about a second at most. */
export async function untilShown(check: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 100 && !check(); i++) await act(() => new Promise((r) => setTimeout(r, 10)));
  if (!check()) throw new Error(what);
}
