// The voice conversation in place of the chat's messages, with its own
// composer: the turns, the answer while it streams, the clip recorder and
// the buttons that silence the sound or cut the history.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useKeyPresence } from "../../core/accountKey";
import { t } from "../../core/texts";
import { NoKeyPrompt } from "../../core/widgets/NoKeyPrompt";
import { fmtRoubles } from "../paidMoney";
import type { AssistantTurn, Turn, VoiceConversation } from "./conversation";
import { voiceContext, voiceContextRunning } from "./voiceTurn";

export interface VoicePanelProps {
  conv: VoiceConversation;
  persona: string;
}

export function VoicePanel({ conv, persona }: VoicePanelProps) {
  const s = useSyncExternalStore(conv.subscribe, conv.snapshot);
  const presence = useKeyPresence();
  const [text, setText] = useState("");
  const [sound, setSound] = useState(voiceContextRunning);
  const list = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    conv.enter();
    return () => conv.leave();
  }, [conv]);
  useEffect(() => {
    list.current?.scrollTo({ top: list.current.scrollHeight });
  }, [s.turns.length, s.live]);

  const send = async () => {
    if (conv.state.waiting) return;
    const body = text;
    setText("");
    const sent = await conv.send(body);
    if (!sent) setText((now) => now || body);
    setSound(voiceContextRunning());
  };
  const recording = s.clipPhase === "recording" || s.clipPhase === "opening";
  // The conversation goes through the cloud service, which needs the account key.
  const canSend = !s.waiting && presence !== "absent" && (text.trim() !== "" || s.clip !== null);
  const shown = conv.shownTurns();
  return (
    <div className="qn-voice" data-voice-panel data-waiting={s.waiting ? "" : undefined} data-clip={s.clipPhase}>
      <div className="qn-as-msgs qn-voice-turns" ref={list}>
        {presence === "absent" && <NoKeyPrompt place="voice" text={t("nokey.voice")} />}
        {!sound && (
          <button
            type="button"
            className="qn-voice-unlock"
            data-voice-unlock
            onClick={() =>
              void voiceContext()
                .catch(() => undefined)
                .then(() => setSound(voiceContextRunning()))
            }
          >
            {t("voice.unlock")}
          </button>
        )}
        {shown.length === 0 && !s.waiting && <p className="qn-as-empty">{t("voice.empty")}</p>}
        {shown.map((turn) => (
          <TurnView key={turn.id} turn={turn} persona={persona} saving={s.saving.includes(turn.id)} onSave={() => void conv.save(turn.id)} />
        ))}
        {s.waiting && (
          <div className="qn-msg" data-voice-live>
            <div className="qn-who">{persona}</div>
            <div className={s.live ? "qn-bubble-text" : "qn-thinking"}>{s.live || "…"}</div>
          </div>
        )}
        {s.error && (
          <p className="qn-as-warn" data-voice-error>
            {s.error}
          </p>
        )}
      </div>
      <div className="qn-as-compose qn-voice-compose">
        {s.clip && (
          <div className="qn-voice-clip" data-voice-clip>
            <audio className="qn-voice-audio" controls src={s.clip.url} />
            <button type="button" onClick={() => conv.dropClip()}>
              {t("voice.clip_delete")}
            </button>
            <button type="button" data-voice-send-clip disabled={s.waiting} onClick={() => void send()}>
              {t("voice.clip_send")}
            </button>
          </div>
        )}
        <textarea
          data-voice-input
          rows={2}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
            e.preventDefault();
            if (canSend) void send();
          }}
        />
        <div className="qn-as-compose-row">
          <button
            type="button"
            className="qn-voice-mic"
            data-voice-mic={recording ? "on" : "off"}
            title={t(recording ? "voice.rec_end" : "voice.rec")}
            aria-pressed={recording}
            data-level={Math.round(s.level * 100)}
            disabled={s.clipPhase === "opening"}
            style={recording ? { boxShadow: `0 0 ${4 + Math.round(s.level * 16)}px rgba(232, 163, 60, ${0.35 + s.level * 0.65})` } : undefined}
            onClick={() => void conv.toggleRecording()}
          >
            {recording ? "■" : "●"}
          </button>
          {recording && (
            <button type="button" data-voice-rec-cancel onClick={() => conv.cancelRecording()}>
              {t("voice.rec_cancel")}
            </button>
          )}
          <span className="qn-as-grow" />
          <button type="button" className="qn-as-send" data-voice-send title={t("panel.send")} disabled={!canSend} onClick={() => void send()}>
            {t("voice.send")}
          </button>
        </div>
        <div className="qn-voice-foot">
          <button type="button" data-voice-hush title={t("voice.stop_hint")} onClick={() => conv.hush()}>
            {t("voice.stop")}
          </button>
          <span className="qn-dim qn-voice-hint">{t("voice.stop_hint")}</span>
          <span className="qn-as-grow" />
          <button type="button" data-voice-clear title={t("voice.clear_tip")} onClick={() => conv.clear()}>
            {t("voice.clear")}
          </button>
        </div>
      </div>
    </div>
  );
}

function TurnView({ turn, persona, saving, onSave }: { turn: Turn; persona: string; saving: boolean; onSave: () => void }) {
  if (turn.role === "user") {
    return (
      <div className="qn-msg qn-msg--user" data-voice-turn="user">
        <div className="qn-bubble">
          <div className="qn-bubble-text">{turn.text || (turn.url ? t("voice.said") : "")}</div>
          {turn.url && <audio className="qn-voice-audio" controls src={turn.url} />}
        </div>
      </div>
    );
  }
  return <AnswerView turn={turn} persona={persona} saving={saving} onSave={onSave} />;
}

function AnswerView({ turn, persona, saving, onSave }: { turn: AssistantTurn; persona: string; saving: boolean; onSave: () => void }) {
  const facts = [
    turn.kopecks > 0 ? t("voice.cost", { v0: fmtRoubles(turn.kopecks) }) : null,
    turn.firstAudioMs !== null ? t("voice.first_audio", { v0: turn.firstAudioMs }) : null,
    turn.broken ? t("voice.broken") : null,
  ].filter((x): x is string => x !== null);
  return (
    <div className="qn-msg" data-voice-turn="assistant" data-broken={turn.broken ? "" : undefined}>
      <div className="qn-who">{persona}</div>
      <div className="qn-bubble-text" data-voice-answer>
        {turn.text}
      </div>
      {facts.length > 0 && <div className="qn-dim qn-voice-facts">{facts.join(" · ")}</div>}
      {(turn.hasPcm || turn.audio) && (
        <div className="qn-voice-save">
          <button type="button" data-voice-save disabled={saving || !!turn.saved} onClick={onSave}>
            {t(turn.saved ? "voice.saved" : "voice.save")}
          </button>
          {turn.savedUrl && <audio className="qn-voice-audio" controls src={turn.savedUrl} />}
        </div>
      )}
    </div>
  );
}
