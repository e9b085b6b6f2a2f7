// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { GcalPageContext, GcalSection, type GcalPageHost } from "./GcalSection";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

type Answers = Record<string, (args: Rec) => unknown>;
function nativeSide(answers: Answers) {
  invoke.mockImplementation(async (cmd: string, args: Rec) => {
    const answer = answers[cmd];
    return answer ? answer(args) : null;
  });
}
const calls = (cmd: string) => invoke.mock.calls.filter(([c]) => c === cmd);

beforeEach(() => {
  vi.useFakeTimers();
  invoke.mockReset();
});
afterEach(() => vi.useRealTimers());
const view = mountRoot();

const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

async function show(settings: Rec, host: Partial<GcalPageHost> = {}) {
  const onData = vi.fn();
  const full: GcalPageHost = { gcalPending: [], onGcalSyncNow: vi.fn(async () => null), onGcalImportPending: vi.fn(), ...host };
  await view.renderAsync(
    <GcalPageContext.Provider value={full}>
      <GcalSection settings={settings} onChange={vi.fn()} onData={onData} />
    </GcalPageContext.Provider>,
  );
  await flush();
  return { onData, host: full };
}

function type(input: HTMLInputElement, value: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  act(() => {
    set?.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the device sign-in", () => {
  it.each([
    [1, 3000],
    [undefined, 5000],
    [8, 8000],
  ])("with interval %s polls every %i ms and stops when the window closes", async (interval, every) => {
    nativeSide({
      gcal_has_client_secret: () => true,
      gcal_is_connected: () => false,
      gcal_start_device_auth: () => ({ user_code: "ABCD-EFGH", verification_url: "https://google.com/device", device_code: "dev", interval }),
      gcal_poll_device_auth: () => "pending",
    });
    await show({ gcalClientId: "cid" });
    await act(async () => $("[data-gcal-connect]")!.click());
    await flush();
    expect($("[data-gcal-code]")?.dataset.gcalCode).toBe("ABCD-EFGH");
    expect($("[data-gcal-link]")?.textContent).toBe("https://google.com/device →");
    await act(async () => void (await vi.advanceTimersByTimeAsync(every - 1)));
    expect(calls("gcal_poll_device_auth")).toHaveLength(0);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(calls("gcal_poll_device_auth")).toEqual([["gcal_poll_device_auth", { clientId: "cid", deviceCode: "dev" }]]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(every)));
    expect(calls("gcal_poll_device_auth")).toHaveLength(2);
    act(() => view.render(null));
    await act(async () => void (await vi.advanceTimersByTimeAsync(every * 3)));
    expect(calls("gcal_poll_device_auth")).toHaveLength(2);
  });

  it("a granted poll says connected, asks the states again and syncs", async () => {
    let connected = false;
    nativeSide({
      gcal_has_client_secret: () => true,
      gcal_is_connected: () => connected,
      gcal_start_device_auth: () => ({ user_code: "C", verification_uri: "u", device_code: "d", interval: 3 }),
      gcal_poll_device_auth: () => ((connected = true), "connected"),
    });
    const { host } = await show({ gcalClientId: "cid" });
    await act(async () => $("[data-gcal-connect]")!.click());
    await act(async () => void (await vi.advanceTimersByTimeAsync(3000)));
    await flush();
    expect($("[data-gcal-code]")).toBeNull();
    expect($("[data-gcal-line]")?.textContent).toBe("Google Calendar подключён ✓");
    expect($("[data-gcal-connected]")).not.toBeNull();
    expect(host.onGcalSyncNow).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a failed poll shows its text", { gcal_poll_device_auth: () => Promise.reject("access_denied") }, "access_denied"],
    ["a failed start shows its text", { gcal_start_device_auth: () => Promise.reject("invalid_client") }, "invalid_client"],
  ])("%s", async (_, failing, text) => {
    nativeSide({
      gcal_has_client_secret: () => true,
      gcal_is_connected: () => false,
      gcal_start_device_auth: () => ({ user_code: "C", device_code: "d" }),
      ...failing,
    });
    await show({ gcalClientId: "cid" });
    await act(async () => $("[data-gcal-connect]")!.click());
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect($("[data-gcal-line]")?.textContent).toBe(text);
    expect($("[data-gcal-code]")).toBeNull();
  });
});

describe("saving the client", () => {
  it("with a blank Client ID changes nothing and shows nothing", async () => {
    nativeSide({ gcal_has_client_secret: () => false, gcal_is_connected: () => false });
    const { onData } = await show({});
    type($("[data-gcal-id]") as HTMLInputElement, "   ");
    type($("[data-gcal-secret]") as HTMLInputElement, "s3cret");
    await act(async () => $("[data-gcal-save]")!.click());
    expect(onData).not.toHaveBeenCalled();
    expect(calls("gcal_set_client_secret")).toHaveLength(0);
    expect($("[data-gcal-save-line]")).toBeNull();
  });

  it("a new id with an empty secret field keeps the stored secret", async () => {
    nativeSide({ gcal_has_client_secret: () => true, gcal_is_connected: () => false });
    const { onData } = await show({ gcalClientId: "old" });
    expect(($("[data-gcal-secret]") as HTMLInputElement).placeholder).toBe("Client Secret сохранён");
    type($("[data-gcal-id]") as HTMLInputElement, "  new.apps  ");
    await act(async () => $("[data-gcal-save]")!.click());
    await flush();
    const patch = onData.mock.calls[0]![0] as (d: KestrixDocument) => KestrixDocument;
    expect(patch({ settings: { gcalClientId: "old" } } as unknown as KestrixDocument).settings.gcalClientId).toBe("new.apps");
    expect(calls("gcal_set_client_secret")).toHaveLength(0);
    expect($("[data-gcal-save-line]")?.textContent).toBe("Данные приложения сохранены ✓");
  });

  it("a secret is sent trimmed and the field cleared; a refusal is said", async () => {
    nativeSide({ gcal_has_client_secret: () => false, gcal_is_connected: () => false, gcal_set_client_secret: () => Promise.reject("locked") });
    await show({});
    type($("[data-gcal-id]") as HTMLInputElement, "id");
    type($("[data-gcal-secret]") as HTMLInputElement, " s3cret ");
    await act(async () => $("[data-gcal-save]")!.click());
    await flush();
    expect(calls("gcal_set_client_secret")).toEqual([["gcal_set_client_secret", { secret: "s3cret" }]]);
    expect(($("[data-gcal-secret]") as HTMLInputElement).value).toBe("");
    expect($("[data-gcal-save-line]")?.textContent).toBe("Не удалось сохранить Client Secret");
  });
});

describe("the connected state", () => {
  const connected = () => nativeSide({ gcal_has_client_secret: () => true, gcal_is_connected: () => true });

  it.each([
    [{ ok: false, kind: "reauth", at: "2026-01-02T10:00:00Z" }, true, false],
    [{ ok: false, kind: "net", at: "2026-01-02T10:00:00Z" }, false, true],
    [{ ok: true, kind: "ok", at: "2026-01-02T10:00:00Z" }, false, false],
  ])("a status %j shows the reconnect box: %s, the failure line: %s", async (gcalStatus, reauth, failed) => {
    connected();
    await show({ gcalClientId: "cid", gcalStatus });
    expect($("[data-gcal-connected]")).not.toBeNull();
    expect($("[data-gcal-reconnect]") !== null).toBe(reauth);
    expect($("[data-gcal-failed]") !== null).toBe(failed);
    expect($("[data-gcal-checked]") !== null).toBe(gcalStatus.ok);
  });

  it.each([
    [{ imported: 2, updated: 1, unlinked: 0 }, "Импортировано: 2, обновлено: 1, отвязано: 0"],
    [null, "Готово"],
  ])("a sync answering %j says %j", async (answer, text) => {
    connected();
    await show({ gcalClientId: "cid" }, { onGcalSyncNow: async () => answer });
    await act(async () => $("[data-gcal-sync]")!.click());
    expect($("[data-gcal-sync-line]")?.textContent).toBe(text);
  });
});

describe("the waiting events", () => {
  it.each([
    ["manual", true],
    [undefined, true],
    ["inbound", false],
    ["both", false],
  ])("in the mode %s are listed: %s", async (gcalSyncMode, listed) => {
    nativeSide({ gcal_has_client_secret: () => true, gcal_is_connected: () => true });
    const { host } = await show({ gcalClientId: "cid", gcalSyncMode }, { gcalPending: [{ id: "e1", summary: "Созвон" }, { id: "e2" }] });
    expect($("[data-gcal-pending]") !== null).toBe(listed);
    if (!listed) return;
    expect($("[data-gcal-event=e2]")?.textContent).toContain("(без названия)");
    act(() => ($("[data-gcal-event=e1] [data-gcal-import]") as HTMLElement).click());
    expect(host.onGcalImportPending).toHaveBeenCalledWith("e1");
  });
});
