// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { reviewStandIn, untilShown as until } from "../../testing/reviewStandIn";
import { FbClientContext } from "../client/react";
import { normalizeSession } from "../model/session";
import { SendDialog } from "./SendDialog";
import { sessionContent, sessionSource } from "./sending";

vi.mock("../../core/native/media", async (original) => ({
  ...(await original<typeof import("../../core/native/media")>()),
  mediaApi: { probe: async () => ({ width: 640, height: 360, duration: 3 }) },
}));

const mounted = mountRoot();

const standIn = (sendVersion: (req: Record<string, unknown>) => Promise<string>) =>
  reviewStandIn({
    activate: async () => ({ code: "QN1", limits: { video_bytes: 1e9 } }),
    inbox: async () => ({ threads: [] }),
    queue: async () => ({}),
    links: async () => ({ send_to: [{ link_id: 5, code: "T1", name: "Ира", status: "allowed" }] }),
    fileInfo: async (paths: string[]) => paths.map((path) => ({ path, exists: true, size: 2048 })),
    sendVersion,
  });

describe("the send dialog", () => {
  it("keeps the dialog and its choices with the error when the native side refuses, and closes once a job id came", async () => {
    const refusals = [{ code: "kind_mismatch", http: 409, message: "" }];
    const sendVersion = vi.fn(async (_req: Record<string, unknown>) => {
      const r = refusals.shift();
      if (r) throw r;
      return "job-1";
    });
    const fb = standIn(sendVersion);
    await fb.activate();
    const session = normalizeSession({ id: "s1", name: "Ролик", versions: [{ id: "v1", kind: "video", src: "/m/a.mp4" }] })!;
    const onClose = vi.fn();
    await mounted.renderAsync(
      <FbClientContext.Provider value={fb}>
        <SendDialog source={sessionSource(session)} content={sessionContent(session)} onClose={onClose} />
      </FbClientContext.Provider>,
    );
    const q = <T extends Element>(sel: string) => document.querySelector<T>(sel);
    await until(() => q<HTMLButtonElement>("[data-fb-send-go]")?.disabled === false, "Отправить never became enabled");
    expect(q("[data-fb-thread-option='new']")?.getAttribute("aria-pressed")).toBe("true");
    expect(q<HTMLInputElement>("[data-fb-thread-title]")?.value).toBe("Ролик");

    await act(async () => q<HTMLButtonElement>("[data-fb-send-go]")!.click());
    await until(() => q("[data-fb-send-error]") !== null, "no error shown");
    expect(q("[data-fb-send-error]")!.textContent).toBe(
      "Эти файлы не подходят к этой работе: в работу-видео — одно видео, в работу-картинки — картинки, во фреймы — фреймы.",
    );
    expect(onClose).not.toHaveBeenCalled();
    expect(q("[data-fb-send-dialog='s1']")).not.toBeNull();
    expect(q<HTMLInputElement>("[data-fb-thread-title]")?.value).toBe("Ролик");
    expect(sendVersion.mock.calls[0]![0]).toMatchObject({ session: "s1", link_id: 5, title: "Ролик", thread_id: null, new_thread: true, kind: "video", prep: null });

    await act(async () => q<HTMLButtonElement>("[data-fb-send-go]")!.click());
    await until(() => onClose.mock.calls.length > 0, "the dialog did not close after the job id");
    expect(sendVersion).toHaveBeenCalledTimes(2);
  });
});
