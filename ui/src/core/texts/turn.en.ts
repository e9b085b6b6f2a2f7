// The assistant's turn: the notes of the tool loop, its limits, the
// follow-ups, the quick requests and the chat panel.
export const turnEn = {
  "turn.pic_shown": "the picture was shown to the person",
  "turn.calling": "Calling «{v0}»",
  "turn.ask_note": "What to render with, and at what size?",
  "turn.tool_failed": "Did not work: {v0}",
  "turn.tool_done": "{v0} — done",
  "turn.rate_wait": "The server asks to wait {v0} s — waiting, then going on.",
  "turn.self_limit": "Stopped at the limit of working on my own: {v0} continuations in one turn. ",
  "turn.self_limit2": "This is the limit, not the end of the work — say «go on» if it is not finished.",
  "turn.self_next": "Thinking further on my own ({v0} of {v1})…",
  "turn.self_check": "Check yourself: is the work on the person's last request finished? ",
  "turn.self_check2": "If yes, answer with the single word {v0} and nothing else. ",
  "turn.self_check3": "If not, go on by yourself: take the next step without asking.",
  "turn.looped": "repeated the same thing {v0} times in a row — looks like a loop. ",
  "turn.looped2": "Say more precisely what needs doing.",
  "turn.no_tool": "there is no tool «{v0}»",
  "turn.shot": "Here is the shot you asked for. Answer from it.",
  "turn.ceiling": "took {v0} steps and stopped — the ceiling of one run. ",
  "turn.ceiling2": "Say «go on» if the work is not finished.",
  "turn.human": "Person",
  "turn.title_prompt":
    "Give this dialogue a title. Answer with ONE line of up to 40 characters, no quotes, no full stop at the end, in the dialogue's language. No explanations.",
  "quick.local_missing":
    "Local mode is chosen, but no local model is installed: install one in «Settings → AI → All models» or switch to the cloud.",
  "quick.no_start": "the server did not answer after the start",
  "quick.engine_failed": "The local inference server did not start: {v0}",
  "quick.truncated":
    "The answer did not fit the allotted length — the model was cut off midway. Try a shorter request or split it into parts.",
  "quick.empty": "The model returned an empty answer.",
  "md.html_page": "HTML page",
  "md.code": "Code",
  "md.page": "Page",
  "md.show_code_tip": "Show the markup",
  "md.show_page_tip": "Show how it looks",
  "md.copy": "copy",
  "md.copied": "copied",
};
