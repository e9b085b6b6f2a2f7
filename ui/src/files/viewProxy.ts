// Preview copies of videos the web view cannot show. A file is probed; a
// codec, profile and pixel format the view has drawn before needs no copy
// (the answer is kept per browser version), an unknown one is tried in a
// hidden video element, and risky media (variable frame rate, an unusual
// sound codec) always get one. One build runs at a time.
import { toLocalMediaRef, libraryPathForRow } from "../core/media/refs";
import type { Rec } from "../core/model/types";
import { startProxy } from "../core/native/jobs";
import { progressPacer } from "../core/native/progressStep";
import { mediaApi, type ProbeInfo } from "../core/native/media";
import { shellApi } from "../core/native/shell";
import { messageOf } from "../core/native/errors";
import { translate } from "../core/texts";
import { appFilesStore, patchRow, type FilesStore } from "./filesStore";
import { kindOf } from "../core/media/kinds";
import { playInto } from "../media/player/mediaPlayer";
import { frameIsBlack, seekTo, withVideo } from "./videoFrames";
import { clearProxyStates, onProxyState, proxyState, publishProxyState as publish, setViewProxyBuilder } from "../media/player/proxyStates";

export { onProxyState, proxyState };
export type { ProxyState, ProxyStatus } from "../media/player/proxyStates";

export const DRAW_TEST_MS = 8000;
const BLACK_RESEEK_MS = 120;
const BLACK_WAIT_MS = 2000;
const SAFE_AUDIO = new Set(["aac", "mp3", "opus", "vorbis", "flac", "", "none"]);

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const running = new Map<string, Promise<void>>();
let chain: Promise<void> = Promise.resolve();

// --- the view-draw cache ----------------------------------------------------

/** The browser version of the user agent: the Edg/ or Chrome/ number, else the AppleWebKit/ one. */
export function browserVersion(ua: string): string {
  for (const mark of ["Edg/", "Chrome/", "AppleWebKit/"]) {
    const m = ua.match(new RegExp(`${mark.replace("/", "\\/")}([0-9][0-9.]*)`));
    if (m) return m[1]!;
  }
  return "0";
}

export const drawKey = (info: Pick<ProbeInfo, "codec" | "profile" | "pix_fmt">): string =>
  [info.codec, info.profile, info.pix_fmt].map((s) => text(s).toLowerCase()).join("|");

const storageKey = (): string => `qn.viewDraws.${browserVersion(navigator.userAgent)}`;

function drawCache(): Record<string, boolean> {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(storageKey()) ?? "{}");
    return typeof v === "object" && v !== null ? (v as Record<string, boolean>) : {};
  } catch {
    return {};
  }
}

function rememberDraw(key: string, drawn: boolean): void {
  try {
    localStorage.setItem(storageKey(), JSON.stringify({ ...drawCache(), [key]: drawn }));
  } catch {
    // A full storage only costs another test next time.
  }
}

/** Why the media needs a copy whatever the view draws; null when it does not. */
export function riskOf(info: ProbeInfo): string | null {
  if (info.vfr) return translate("proxy.risk_vfr");
  const audio = text(info.audio_codec).toLowerCase();
  if (info.has_audio && !SAFE_AUDIO.has(audio)) return translate("proxy.risk_audio", { v0: audio });
  return null;
}

/**
 * Whether the view draws a frame of the video: a frame width, and not all
 * black after a seek to the middle. Null when the element refused the source
 * itself: that says nothing of the codec, so it is not kept.
 */
export async function viewDraws(path: string, limitMs = DRAW_TEST_MS): Promise<boolean | null> {
  let refused = false;
  const drawn = await withVideo(
    (video) => playInto(video, path, { kind: "video" }),
    limitMs,
    async (video) => {
      if (!video.videoWidth) return false;
      if (!frameIsBlack(video)) return true;
      await seekTo(video, (Number.isFinite(video.duration) ? video.duration : 0) / 2);
      // A loaded machine shows the sought frame a while after the seek ends;
      // a black answer is remembered for the codec, so it is not given early.
      const until = Date.now() + BLACK_WAIT_MS;
      do {
        await new Promise((r) => setTimeout(r, BLACK_RESEEK_MS));
        if (!frameIsBlack(video)) return true;
      } while (Date.now() < until);
      return false;
    },
    () => (refused = true),
  );
  return refused ? null : drawn === true;
}

// --- building -------------------------------------------------------------

export interface ProxyHost {
  store: FilesStore;
  /** The draw test of a file; the page's video element through the shared player by default. */
  draws?: (path: string) => Promise<boolean | null>;
}

const cut = (s: string, n: number): string => (s.length > n ? s.slice(0, n) : s);

async function build(row: Rec, force: boolean, host: ProxyHost): Promise<void> {
  const id = text(row.id);
  const name = text(row.name);
  let path: string;
  let info: ProbeInfo;
  try {
    path = await libraryPathForRow(row);
    await shellApi.allowAssetPath(path).catch(() => undefined);
    info = await mediaApi.probe(path);
  } catch (e) {
    return publish(id, { status: "failed", ratio: 0, error: translate("proxy.probe_failed", { v0: name, v1: messageOf(e) }), encoder: null });
  }
  if (!info?.has_video) {
    return publish(id, force ? { status: "failed", ratio: 0, error: translate("proxy.no_video", { v0: name }), encoder: null } : null);
  }
  const reason = riskOf(info);
  if (!force && reason === null) {
    const key = drawKey(info);
    let drawn: boolean | null | undefined = drawCache()[key];
    if (drawn === undefined) {
      publish(id, { status: "checking", ratio: 0, error: null, encoder: null });
      drawn = path === "" ? false : await (host.draws ?? viewDraws)(path);
      if (path !== "" && drawn !== null) rememberDraw(key, drawn);
    }
    if (drawn) return publish(id, { status: "ok", ratio: 1, error: null, encoder: null });
  }
  publish(id, { status: "building", ratio: 0, error: null, encoder: null, ...(reason ? { reason } : {}) });
  try {
    if (!text(row.thumb)) {
      const poster = await mediaApi.poster(path).catch(() => "");
      if (poster !== "") patchRow(host.store, id, (r) => ({ ...r, thumb: toLocalMediaRef(poster) }));
    }
    const pace = progressPacer();
    const job = startProxy({ path, view: true }, (ratio) => {
      const step = pace(ratio);
      if (step !== null) publish(id, { status: "building", ratio: Math.max(0, step), error: null, encoder: null, ...(reason ? { reason } : {}) });
    });
    const result = await job.promise;
    patchRow(host.store, id, (r) => ({ ...r, proxy: result.path }));
    publish(id, { status: "ready", ratio: 1, error: null, encoder: result.encoder || null });
  } catch (e) {
    const why = cut(messageOf(e), 160);
    publish(id, { status: "failed", ratio: 0, error: translate("proxy.build_failed", { v0: name, v1: why }), encoder: null });
  }
}

/**
 * Makes sure the row shows in the view: a row with a preview copy keeps it
 * (unless forced), pictures get none. A second request for the same row
 * shares the first.
 */
export function ensureViewProxy(row: Rec, force = false, host: ProxyHost = { store: appFilesStore }): Promise<void> {
  const id = text(row.id);
  // Pictures get none; only videos are probed (a document would only fail the probe).
  if (id === "" || (text(row.proxy) !== "" && !force) || kindOf(text(row.name), text(row.type)) !== "video") return Promise.resolve();
  const had = running.get(id);
  if (had) return had;
  const step = chain
    .then(() => build(row, force, host))
    .catch(() => undefined)
    .finally(() => running.delete(id));
  chain = step;
  running.set(id, step);
  return step;
}

/** Clears the in-memory states; for tests. */
export function resetViewProxies(): void {
  clearProxyStates();
  running.clear();
  chain = Promise.resolve();
}

// The viewer's retry asks through the engine's registry; only rows this module built can fail.
setViewProxyBuilder((row) => ensureViewProxy(row));
