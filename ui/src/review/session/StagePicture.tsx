// The frame's picture: a still as an image, a video fed by the shared media
// player into one element that the session's player drives. A file change
// takes a fresh element (this web view's player does not reliably load a
// second file into one), emptied only once it has opened its file.
import { useEffect, useRef, type CSSProperties, type RefObject } from "react";
import { emptyWhenSettled } from "../../core/media/mediaTeardown";
import { playInto, type Release } from "../../media/player/mediaPlayer";
import { reportPlayFail } from "../../media/viewer/playFail";
import { pictureUrl, sourcePath, useResolved } from "./media";
import type { Player } from "./player";

export interface PictureMeta {
  w: number;
  h: number;
  dur: number;
}

interface Props {
  src: string;
  kind: "video" | "image";
  player?: Player | null;
  /** Set to the shown element, for the looks and the comparison. */
  elRef: RefObject<HTMLVideoElement | HTMLImageElement | null>;
  onMeta?: (m: PictureMeta) => void;
  muted?: boolean;
  style?: CSSProperties;
  className?: string;
}

function Video({ src, player, elRef, onMeta, muted, style, className }: Props) {
  const ref = useRef<HTMLVideoElement>(null);
  const meta = useRef(onMeta);
  meta.current = onMeta;
  useEffect(() => {
    const v = ref.current;
    if (!v) return;
    (elRef as { current: HTMLVideoElement | HTMLImageElement | null }).current = v;
    player?.attach(v);
    const stop = new AbortController();
    let release: Release | null = null;
    sourcePath(src)
      .then((path) => (stop.signal.aborted ? null : playInto(v, path, { kind: "video", signal: stop.signal })))
      .then((r) => {
        if (stop.signal.aborted) r?.();
        else release = r;
      })
      .catch(() => stop.signal.aborted || reportPlayFail(v, "E_NOTFOUND", false, "review"));
    const told = () => meta.current?.({ w: v.videoWidth, h: v.videoHeight, dur: Number.isFinite(v.duration) ? v.duration : 0 });
    v.addEventListener("loadedmetadata", told);
    return () => {
      stop.abort();
      v.removeEventListener("loadedmetadata", told);
      if (player?.element() === v) player.attach(null);
      if (elRef.current === v) (elRef as { current: HTMLVideoElement | HTMLImageElement | null }).current = null;
      emptyWhenSettled(v, release);
    };
  }, [src, player, elRef]);
  return <video ref={ref} className={className} style={style} muted={muted} playsInline preload="auto" data-rv-video="" />;
}

function Still({ src, elRef, onMeta, style, className }: Props) {
  const url = useResolved(src, pictureUrl);
  if (!url) return null;
  return (
    <img
      ref={elRef as RefObject<HTMLImageElement>}
      className={className}
      style={style}
      src={url}
      alt=""
      draggable={false}
      onLoad={(e) => onMeta?.({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight, dur: 0 })}
    />
  );
}

export function StagePicture(p: Props) {
  if (!p.src) return null;
  return p.kind === "video" ? <Video key={p.src} {...p} /> : <Still {...p} />;
}
