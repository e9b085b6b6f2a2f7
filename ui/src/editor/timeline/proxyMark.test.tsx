// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { ProxyState } from "../../media/player/proxyStates";
import { mountRoot } from "../../testing/mountRoot";
import { normalizeSource, type TimelineClip } from "../../montage";
import { setProxyBuild, type ProxyBuild } from "../sources/proxyBuilds";
import { ClipBox } from "./ClipBox";
import { proxyMarkOf } from "./proxyMark";

const view = (status: ProxyState["status"], ratio = 0, error: string | null = null): ProxyState => ({ status, ratio, error, encoder: null });
const build = (status: ProxyBuild["status"], ratio = 0, error: string | null = null): ProxyBuild => ({ status, ratio, error });

const view0 = mountRoot();

describe("the proxy mark of a clip", () => {
  it.each([
    ["nothing under way", undefined, undefined, null],
    ["a finished viewing copy", undefined, view("ready", 1), null],
    ["a file the window shows as it is", undefined, view("ok"), null],
    ["a viewing copy checked", undefined, view("checking"), ["checking", 0, "Проверяю, покажет ли окно этот файл…"]],
    ["a viewing copy built", undefined, view("building", 0.426), ["building", 0.426, "Копия для показа — 43%"]],
    ["a viewing copy failed", undefined, view("failed", 0, "нет кодека"), ["failed", 0, "Копия для показа не вышла: нет кодека"]],
    ["an editing proxy built", build("building", 0.5), undefined, ["building", 0.5, "Прокси — 50%"]],
    ["an editing proxy built over a failed copy", build("building", 0.1), view("failed", 0, "x"), ["building", 0.1, "Прокси — 10%"]],
    ["a copy built while a proxy failed", build("failed", 0, "диск полон"), view("building", 0.2), ["building", 0.2, "Копия для показа — 20%"]],
    ["an editing proxy failed", build("failed", 0, "диск полон"), view("ready", 1), ["failed", 0, "Прокси не вышел: диск полон"]],
  ] as const)("%s", (_name, b, v, want) => {
    const mark = proxyMarkOf(b, v);
    expect(mark && [mark.status, mark.ratio, mark.text]).toEqual(want);
  });

  it("follows a proxy build on the clip and goes when it is done", () => {
    const src = normalizeSource({ id: "s", kind: "media", mediaId: "m", name: "a.mp4", duration: 10, w: 1920, h: 1080, hasVideo: true });
    const clip = { id: "c", trackId: "v1", at: 0, in: 0, out: 4 } as TimelineClip;
    const tl = { fps: 25 };
    view0.render(<ClipBox tl={tl} clip={clip} src={src} zoom={10} origin={0} from={0} to={800} height={46} audio={false} selected={false} alone={false} volumeLine={false} />);
    const bar = () => view0.host.querySelector<HTMLElement>("[data-proxy]");
    expect(bar()).toBeNull();
    act(() => setProxyBuild("s", { status: "building", ratio: 0.25, error: null }));
    expect(bar()!.dataset.proxy).toBe("building");
    expect(bar()!.title).toBe("Прокси — 25%");
    expect(bar()!.querySelector("span")!.style.width).toBe("25%");
    act(() => setProxyBuild("s", null));
    expect(bar()).toBeNull();
  });
});
