// The transport of a video: start, a frame back, backwards, play, a frame
// forward, the time and the length, the neighbouring notes, the mark count
// and the sound. A picture has no time and says so.
import { plural, t, translate } from "../../core/texts";
import { timecode } from "../model/ops";
import { usePlayState, type Player } from "./player";
import { FRAME_S, volumeText } from "./transportMath";

export interface TransportProps {
  player: Player | null;
  marks: number;
  onPrevNote(): void;
  onNextNote(): void;
  onSound(muted: boolean, vol: number): void;
  extra?: React.ReactNode;
}

function Clock({ player }: { player: Player }) {
  const at = usePlayState(player, (s) => s.t);
  const dur = usePlayState(player, (s) => s.dur);
  return (
    <span className="qn-rv__tc" data-rv-tc={at.toFixed(3)}>
      {timecode(at)} <span className="qn-rv__tc-dur">/ {timecode(dur)}</span>
    </span>
  );
}

function PlayButton({ player }: { player: Player }) {
  const playing = usePlayState(player, (s) => s.playing && !s.backwards);
  return (
    <button type="button" className="qn-rv__tbtn qn-rv__tbtn--play" data-rv-play={playing ? "on" : "off"} title={t(playing ? "review.pause" : "review.play")} onClick={() => player.toggle()}>
      {playing ? "❚❚" : "▶"}
    </button>
  );
}

function Sound({ player, onSound }: { player: Player; onSound: TransportProps["onSound"] }) {
  const muted = usePlayState(player, (s) => s.muted);
  const vol = usePlayState(player, (s) => s.vol);
  const shown = volumeText(vol, muted);
  return (
    <span className="qn-rv__sound" title={translate("review.volume_tip", { v0: shown })}>
      <button type="button" className="qn-rv__tbtn" title={t("review.mute")} aria-pressed={muted} onClick={() => onSound(!muted, vol)}>
        {muted ? "🔇" : "🔊"}
      </button>
      <input type="range" min={0} max={1} step={0.01} value={vol} aria-label={t("review.mute")} onChange={(e) => onSound(muted, Number(e.target.value))} />
      <span className="qn-rv__vol">{shown}</span>
    </span>
  );
}

export function Transport({ player, marks, onPrevNote, onNextNote, onSound, extra }: TransportProps) {
  if (!player) {
    return (
      <div className="qn-rv__transport qn-rv__transport--still">
        <span className="qn-rv__note">{t("review.picture_no_time")}</span>
        {extra}
      </div>
    );
  }
  const markText = marks > 0 ? `${marks} ${plural(marks, t("review.mark_one"), t("review.mark_few"), t("review.mark_many"))}` : t("review.no_marks");
  return (
    <div className="qn-rv__transport">
      <button type="button" className="qn-rv__tbtn" title={t("review.to_start")} onClick={() => (player.pause(), player.seek(0))}>
        ⏮
      </button>
      <button type="button" className="qn-rv__tbtn" title={t("review.frame_back")} onClick={() => player.step(-FRAME_S)}>
        ◂
      </button>
      <button type="button" className="qn-rv__tbtn" title={t("review.play_back")} onClick={() => player.playBackwards()}>
        ◀
      </button>
      <PlayButton player={player} />
      <button type="button" className="qn-rv__tbtn" title={t("review.frame_fwd")} onClick={() => player.step(FRAME_S)}>
        ▸
      </button>
      <Clock player={player} />
      <button type="button" className="qn-rv__tbtn" title={t("review.prev_note")} onClick={onPrevNote}>
        ⇤
      </button>
      <button type="button" className="qn-rv__tbtn" title={t("review.next_note")} onClick={onNextNote}>
        ⇥
      </button>
      <span className="qn-rv__marks-n">{markText}</span>
      <span className="qn-rv__spacer" />
      {extra}
      <Sound player={player} onSound={onSound} />
    </div>
  );
}
