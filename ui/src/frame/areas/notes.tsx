// Stand-in of the notes area until its editor arrives.
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";

function NotesDrawing() {
  return (
    <Drawing>
      <circle className="qn-empty__tint" cx="60" cy="62" r="44" />
      <path className="qn-empty__fill" d="M34 22h38l16 16v58a4 4 0 0 1-4 4H34a4 4 0 0 1-4-4V26a4 4 0 0 1 4-4Z" />
      <path d="M72 22v16h16" />
      <path d="M42 52h34M42 62h34M42 72h22" />
      <path className="qn-empty__accent" d="m78 70 14-14 6 6-14 14-8 2Z" />
    </Drawing>
  );
}

export default function NotesArea(props: AreaEmptyProps) {
  return <AreaEmpty area="notes" drawing={<NotesDrawing />} {...props} />;
}
