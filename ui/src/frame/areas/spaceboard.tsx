// Stand-in of a space's board until the board arrives.
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";

function SpaceDrawing() {
  return (
    <Drawing>
      <circle className="qn-empty__tint" cx="60" cy="60" r="46" />
      <rect className="qn-empty__fill" x="18" y="22" width="36" height="30" rx="5" />
      <rect className="qn-empty__fill" x="66" y="34" width="36" height="26" rx="5" />
      <rect className="qn-empty__fill" x="30" y="70" width="40" height="28" rx="5" />
      <path className="qn-empty__accent" d="M54 40c8 0 8 6 12 6M50 84c24 0 28-10 34-24" strokeDasharray="3 5" />
      <circle className="qn-empty__accent" cx="84" cy="60" r="3" />
    </Drawing>
  );
}

export default function SpaceBoardArea(props: AreaEmptyProps) {
  return <AreaEmpty area="spaceboard" drawing={<SpaceDrawing />} {...props} />;
}
