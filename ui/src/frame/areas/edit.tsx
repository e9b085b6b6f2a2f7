// Stand-in of the edit area until the editor arrives.
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";

function EditDrawing() {
  return (
    <Drawing>
      <circle className="qn-empty__tint" cx="60" cy="58" r="44" />
      <rect className="qn-empty__fill" x="18" y="24" width="84" height="52" rx="6" />
      <path className="qn-empty__accent" d="m54 40 16 10-16 10Z" />
      <path d="M18 88h84M18 98h84" />
      <rect x="26" y="84" width="26" height="8" rx="2" />
      <rect x="56" y="94" width="34" height="8" rx="2" />
      <path className="qn-empty__accent" d="M66 80v26" />
    </Drawing>
  );
}

export default function EditArea(props: AreaEmptyProps) {
  return <AreaEmpty area="edit" drawing={<EditDrawing />} {...props} />;
}
