// The small picture of a media row: its tile picture, else the picture file
// itself (converted when the view cannot draw it), else the kind's sign. A
// picture that fails is retried a few times; its first failure is logged.
import { useEffect, useState, type ReactElement } from "react";
import { assetUrl } from "../core/media/assetUrl";
import { libraryPathForRow, resolveLocalMedia } from "../core/media/refs";
import type { Rec } from "../core/model/types";
import { kindOf } from "../core/media/kinds";
import { noteShowFail, retryDelay, retryUrl, type ShowStage } from "./mediaShow";
import { convertedPicture, needsConversion } from "./pictureConvert";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

const SIGN: Record<string, string> = { video: "▶", audio: "♪", model: "◆", font: "Aa", image: "▨", document: "▤" };

/** The address the row's picture shows from; rejects with the stage that failed. */
export async function rowPictureUrl(row: Rec): Promise<string | null> {
  const thumb = text(row.thumb);
  if (thumb !== "") return resolveLocalMedia(thumb).catch(() => Promise.reject<string>("E_RESOLVE"));
  const name = text(row.name);
  if (kindOf(name, text(row.type)) !== "image") return null;
  const path = await libraryPathForRow(row).catch(() => Promise.reject<string>("E_RESOLVE"));
  if (needsConversion(name)) return convertedPicture(path).catch(() => Promise.reject<string>("E_DECODE"));
  return assetUrl(path);
}

export function MediaTile({ row, size = 34 }: { row: Rec; size?: number }): ReactElement {
  const [url, setUrl] = useState<string | null>(null);
  const [failures, setFailures] = useState(0);
  const [gaveUp, setGaveUp] = useState(false);
  const source = `${text(row.id)}|${text(row.thumb)}|${text(row.extPath)}`;
  const lib = text(row.extPath) === "";

  const fail = (stage: ShowStage): void => {
    noteShowFail(source, stage, lib);
    const wait = retryDelay(failures + 1);
    if (wait === null) return setGaveUp(true);
    setTimeout(() => setFailures((n) => n + 1), wait);
  };

  useEffect(() => {
    setFailures(0);
    setGaveUp(false);
  }, [source]);

  useEffect(() => {
    let live = true;
    rowPictureUrl(row).then(
      (u) => live && setUrl(u),
      (stage: unknown) => {
        if (!live) return;
        setUrl(null);
        fail(stage === "E_DECODE" ? "E_DECODE" : "E_RESOLVE");
      },
    );
    return () => {
      live = false;
    };
    // One resolution per source and retry.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source, failures]);

  const style = { width: size, height: size };
  if (url && !gaveUp) {
    const shown = url.startsWith("blob:") ? url : retryUrl(url, failures);
    return <img className="qn-media-tile" style={style} src={shown} alt="" draggable={false} onError={() => fail("E_LOAD")} data-failures={failures} />;
  }
  return (
    <span className="qn-media-tile qn-media-tile--sign" style={style} aria-hidden="true" data-failed={gaveUp ? "true" : undefined}>
      {SIGN[kindOf(text(row.name), text(row.type))]}
    </span>
  );
}
