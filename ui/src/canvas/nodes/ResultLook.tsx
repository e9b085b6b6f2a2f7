// How one generation result shows: a picture, a video's poster, or the
// name of a sound's model.
import type { ReactNode } from "react";
import { text } from "../model/readers";
import type { GenResult } from "./node";
import { ResultPicture } from "./ResultPicture";

export function resultLook(r: GenResult): ReactNode {
  if (r.kind === "audio") return <div className="cv-genin__ro">{text(r.model) || r.id}</div>;
  const src = r.kind === "video" ? text((r as { poster?: unknown }).poster) : r.src;
  return src ? <ResultPicture src={src} /> : <div className="cv-genin__ro">{r.id}</div>;
}
