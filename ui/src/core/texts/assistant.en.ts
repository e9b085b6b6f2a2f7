// English texts of the assistant's conversations, answer models and paid AI client.
import type { assistantRu } from "./assistant.ru";

export const assistantEn: Record<keyof typeof assistantRu, string> = {
  "sys.cost1":
    "The longer the message and the longer the conversation, the more each next answer costs: every time I read the whole conversation again. A new topic is better in a new chat: it costs less and I get confused less.",
  "sys.cost2":
    "An answer is paid for AFTER it arrives: the request goes to the model at once, and the tokens are counted when the answer has come, from what you wrote and what you were answered. Nobody knows that sum in advance, unlike a picture, whose price you see before you click.",
  "chat.folder": "Folder",
  "chat.folder_n": "Folder {v0}",
  "chat.no_digest": "(no theses taken yet: the conversation is short)",
  "chat.memory_head": "What is known about this person from earlier conversations:",
  "llm.about.mirel": "Free within the monthly allowance. Fast; good enough for short tasks.",
  "llm.about.mirel_pro":
    "The same price per token as Mirel, but it thinks the answer over before giving it and spends tens of times more tokens. Paid from credits.",
  "llm.about.tavon": "Stronger than Mirel and noticeably cheaper than Sonnet. Spends QNT.",
  "llm.about.mid": "Keeps long reasoning and work with tools well. Spends credits.",
  "llm.about.top": "The strongest and the most expensive. For hard tasks.",
  "llm.about.glm":
    "The main one for work with Blender: leads a chain of calls reliably and costs tens of times less than Sonnet. It does NOT see pictures: a viewport shot cannot be shown to it.",
  "llm.about.gemini_lite":
    "For steps that need a look at the screen: sees pictures and the viewport shot. Dearer than GLM, but several times cheaper than Sonnet.",
  "llm.small.sub": "For cards with up to ~12 GB of video memory. Answers fast and calls tools confidently.",
  "llm.big.sub":
    "For cards from ~20 GB. Keeps long chains of calls noticeably better than the smaller one. Runs on your own machine: no credits, no network.",
  "llm.group.mcp": "MCP",
  "llm.group.mcp.note": "Chosen for work with Blender: they lead a chain of tool calls reliably and cost tens of times less.",
  "llm.group.served.note": "Models of the server named in “Settings → AI → Tuvra”: it answers itself, without the cloud.",
  "llm.source": "source",
  "llm.size_gb": "{v0} GB",
  "tone.standard": "Standard",
  "tone.snarky": "Snarky",
  "tone.standard.sub": "A calm helper: to the point, friendly, no extra words.",
  "tone.snarky.sub":
    "Just as much to the point, but with irony: about itself and the state of affairs, never about you. Upset or a deadline burning? The snark switches off by itself.",
  "agg.err.failed": "it did not work",
  "agg.price.less": "less than 0.01 {v0}",
  "agg.rkn.title": "Cloud requests are unavailable right now",
  "agg.rkn.empty": "The server does not accept this request for now. The details will appear here as soon as the server tells them.",
  "agg.err.credits": "Top up QNT to go on.",
  "agg.err.expired":
    "The server no longer keeps the result of this generation (more than two hours have passed). Write to support with the generation's number and we will check the charge.",
  "agg.wait.later": "a little later",
  "agg.wait.sec": "in {v0} s",
  "agg.wait.min": "in {v0} min",
  "agg.hourly.per": " ({v0} an hour)",
  "agg.hourly.video": "The hourly video limit is used up{v0}. The next one will be available {v1}. No tokens were charged.",
  "agg.hourly.image": "The hourly generation limit is used up{v0}. The next one will be available {v1}. No tokens were charged.",
  "agg.hourly.other": "The hourly request limit is used up{v0}. The next one will be available {v1}. No tokens were charged.",
  "agg.err.rate":
    "Too many requests in a row: the server asks to wait. Try {v0}: nothing was charged and nothing is lost.",
  "agg.err.size": "The request is too large: use fewer or smaller pictures.",
  "agg.err.context": "The conversation has grown too long for this model. Start a new chat: the old one stays where it is.",
  "agg.err.charged":
    "The charge went through, but the picture did not reach us and will not. Generate again: that is a new generation and a new charge.",
  "agg.err.settings": "Try again or choose other settings.",
  "agg.err.server": "Could not generate, please try again.",
};
