// A result's picture as the card and the inspector show it: library and
// media-store addresses are resolved before the picture loads.
import { useSrc } from "../draw/useSrc";

export function ResultPicture({ src, className }: { src: string; className?: string }) {
  const url = useSrc(src);
  return url ? <img className={className} src={url} alt="" draggable={false} /> : null;
}
