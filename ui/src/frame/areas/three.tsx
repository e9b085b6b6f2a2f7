// Stand-in of the 3D area until the scene view arrives.
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";

function ThreeDrawing() {
  return (
    <Drawing>
      <ellipse className="qn-empty__tint" cx="60" cy="92" rx="40" ry="10" />
      <path className="qn-empty__fill" d="M60 18 94 36v40L60 94 26 76V36Z" />
      <path d="M26 36 60 54l34-18M60 54v40" />
      <path className="qn-empty__accent" d="M60 54 26 36M60 18v36" strokeDasharray="3 5" />
      <circle className="qn-empty__accent" cx="60" cy="54" r="3.5" />
    </Drawing>
  );
}

export default function ThreeArea(props: AreaEmptyProps) {
  return <AreaEmpty area="three" drawing={<ThreeDrawing />} {...props} />;
}
