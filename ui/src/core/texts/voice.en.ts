// Voice mode: the voice conversation in the assistant panel and dictation
// into the composer.
export const voiceEn = {
  "voice.mode_on": "Talk by voice: the answer is spoken aloud",
  "voice.mode_off": "Back to the chat",
  "voice.unlock": "Click to turn the sound on: without it the browser will not let the answer play.",
  "voice.empty":
    "Speak or type — the answer is SPOKEN, and it starts playing at once, without waiting for the end. The app keeps the conversation's history itself and sends it with every line; the button below clears it.",
  "voice.said": "(said by voice)",
  "voice.cost": "{v0} ₽",
  "voice.first_audio": "first sound after {v0} ms",
  "voice.broken": "the answer broke off — charged in full",
  "voice.save": "save to the project",
  "voice.saved": "saved",
  "voice.rec": "Record a line",
  "voice.rec_end": "Finish recording",
  "voice.clip_delete": "Delete",
  "voice.clip_send": "Send",
  "voice.rec_cancel": "Cancel",
  "voice.send": "→",
  "voice.stop": "Stop",
  "voice.stop_hint": "Silences the sound. The answer is already paid for: the server charges for what was generated, even if it was not heard to the end.",
  "voice.clear": "Clear history",
  "voice.clear_tip": "The history goes with every request and is paid for again. Clearing does not remove what was said — it cuts the context.",
};
