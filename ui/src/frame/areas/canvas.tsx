// Stand-in of the canvas area until the board arrives.
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";

function CanvasDrawing() {
  return (
    <Drawing>
      <circle className="qn-empty__tint" cx="60" cy="60" r="46" />
      <rect className="qn-empty__fill" x="20" y="26" width="80" height="64" rx="6" />
      <circle className="qn-empty__accent" cx="44" cy="46" r="7" />
      <path d="m22 82 22-20 14 12 14-16 26 24" />
      <path className="qn-empty__accent" d="M84 98h14M91 91v14" />
    </Drawing>
  );
}

export default function CanvasArea(props: AreaEmptyProps) {
  return <AreaEmpty area="canvas" drawing={<CanvasDrawing />} {...props} />;
}
