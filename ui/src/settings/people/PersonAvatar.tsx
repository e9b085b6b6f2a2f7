// A person's photo, or a circle in their colour with the first letter.
import { useEffect, useState } from "react";
import { resolveLocalMedia } from "../../core/media/refs";
import { personDisplayName } from "../../core/model/people";
import type { Rec } from "../../core/model/types";

export function PersonAvatar({ person, size = 26 }: { person: Rec; size?: number }) {
  const photo = typeof person.photo === "string" && person.photo !== "" ? person.photo : null;
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setUrl(null);
    if (photo) void resolveLocalMedia(photo).then((u) => live && setUrl(u), () => undefined);
    return () => {
      live = false;
    };
  }, [photo]);
  const box = { width: size, height: size, fontSize: Math.round(size * 0.45) };
  if (photo && url) return <img className="qm-avatar" src={url} alt="" style={box} data-avatar="photo" />;
  const colour = typeof person.color === "string" ? person.color : undefined;
  return (
    <span className="qm-avatar qm-avatar--letter" style={{ ...box, background: colour }} data-avatar="letter">
      {personDisplayName(person).charAt(0).toUpperCase()}
    </span>
  );
}
