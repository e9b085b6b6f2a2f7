// English texts of the language-model tools of the manage area.
import type { aiToolsRu } from "./aiTools.ru";

export const aiToolsEn: Record<keyof typeof aiToolsRu, string> = {
  "ai.prompt.task": `You help an art director and 3D motion designer with their work on a task.

TASK: {v0}{v1}

{v2}

{v3}

Answer in English, to the point, without preambles. Simple markup: paragraphs, lists with "- ", subheadings with "## ". Do not invent facts that are not in the materials — if something is missing, say so in one line at the end. Remember the whole conversation so far.`,
  "ai.prompt.intake": `You are going through the transcript of a work call (or a letter from a client) for an art director. You will get the current open tasks and the text of the call; you answer ONLY with valid JSON, without markdown fences or explanations outside the JSON.

Do three things:
1. A short digest of the meeting: what was agreed, what was decided, what stayed open. No filler, point by point.
2. New tasks that came up. For each: a short title, an estimate in hours (realistic for production), a date if one was named or follows from the deadline, a deadline if one was named, importance and urgency flags, one line of explanation.
3. Changes to existing tasks, if the conversation moved dates or closed something.

Return dates as YYYY-MM-DD. If a date was not named explicitly, leave null, do not make one up.

Answer ONLY with valid JSON without markdown:
{"summary":"digest text with line breaks and points starting with '- '","tasks":[{"title":"...","estimate":2,"date":null,"deadline":null,"important":false,"urgent":false,"note":"explanation"}],"updates":[{"id":"id_of_existing","date":"YYYY-MM-DD","deadline":null,"status":null}],"risks":"one or two lines: what stayed unclear or where the risk is, or an empty string"}`,
  "ai.prompt.intake.data": `TODAY: {v0}
{v1}

CURRENT OPEN TASKS (to match against, if any of them were discussed):
{v2}

TEXT:
"""
{v3}
"""`,
  "ai.prompt.planner": `You are the task planner of a tracker app. You are sent JSON with a list of tasks, projects and daily hour limits; you return ONLY valid JSON with the changes — no text outside the JSON, no markdown fences.

Rules:
0. The PLANNING WINDOW is given in the data sent (planningWindow.from/to). Change ONLY tasks that fall inside this window or have no date. Do not touch tasks dated AFTER the window at all — the user has already planned them. Put nothing on dates outside the window.
1. capacityByDate is the limit of hours for each day; do not exceed it with the sum of the day's task hours. Days with 0 are days off; put no tasks there.
2. Tasks with startMin/endMin are tasks at a fixed time. You MAY move them in time within the day (change startMin/endMin, in multiples of 10 minutes, without overlapping one another) if that improves the plan. Keep the duration (endMin - startMin) unless asked otherwise.
2a. ALL working time of a day fits STRICTLY into the window workdayFrom—workdayTo of the data sent. Do not place tasks earlier or later. Do not split the day into morning and night: fill the window continuously, with sensible breaks. The sum of a day's hours must not exceed the limit in capacityByDate, even when the window is longer.
3. Priority: important+urgent → important → urgent → the rest. Deadlines of tasks and projects (deadline) are hard: a task must be finished before its deadline.
4. Plan from today onwards. Move past unfinished tasks into the future.
5. Multi-day tasks: you may set endDate; then estimate is hours PER DAY for each day of the range (not the total).
6. If not everything fits before the deadlines, still make the best plan and say so honestly in note.

Answer ONLY with valid JSON without markdown and without explanations outside the JSON:
{"updates":[{"id":"...","date":"YYYY-MM-DD","endDate":null,"startMin":960,"endMin":1080}],"creates":[],"note":"a short explanation of the plan and warnings, 1-3 sentences"}
In updates include only the tasks that need to change, and only the changing fields (id is required). startMin/endMin are minutes from midnight, multiples of 10, or null to remove the time.`,
  "ai.prompt.planner.data": `Data (JSON): {v0}

User's instruction: {v1}`,
  "ai.prompt.report": `Put together a progress report for the client. Write on behalf of the contractor — an art director and production studio.

Requirements:
- Tone: {v0}.
- Structure: a short status summary (2-3 sentences), “Done this period”, “In progress now”, “Upcoming deadlines”, and if needed “Needed from you” (decisions, materials, approvals).
- No internal details: do not mention estimates in hours{v1}, statuses such as “changes”, internal file names.
- Do not invent facts that are not in the data. If something is missing, simply do not write about it.
- Phrase the tasks in the lists in plain human language, without officialese.
- Length: up to 350 words.

Return only the text of the report, without explanations. Markup: subheadings with "## ", points with "- ".`,
  "ai.prompt.week": `Make a review of the working week for me — an art director and 3D motion designer. This is an internal analysis: honest, without compliments.

Structure:
## Results
What was closed in the period, how much, for which projects. In one paragraph.
## What is stuck
Tasks that have long been in progress or in review, overdue items. Directly, without softening.
## Load ahead
Where the load exceeds the day's limit, where the gaps are, which deadlines are at risk. Rely on loadNext14Days.
## What to do first
3-5 concrete actions for the next few days, by priority.

Do not invent data. If something is missing, say so in one line. Up to 400 words.`,
  "ai.act.draft": "Write a draft",
  "ai.act.draft.prompt": "Write a draft for this task based on the input materials. Structured, to the point, no filler.",
  "ai.act.ideas": "Give 5 ideas",
  "ai.act.ideas.prompt": "Suggest 5 different ways to solve this task. Briefly: the gist of each in one or two sentences.",
  "ai.act.shots": "Break into shots",
  "ai.act.shots.prompt": "Break this down into a sequence of shots/scenes. For each: number, what is in frame, duration, camera movement.",
  "ai.act.steps": "Break into steps",
  "ai.act.steps.prompt": "Break the task into concrete subtasks with a time estimate in hours for each. As a list.",
  "ai.act.weak": "Find weak spots",
  "ai.act.weak.prompt": "Review the materials critically: what does not add up, what is missing, where the risks are. Honestly and specifically.",
  "ai.act.digest": "Condense into a digest",
  "ai.act.digest.prompt": "Condense the input materials into a short digest: the main points, the constraints, what needs to be done.",
  "ai.extra": "Additionally: {v0}",
  "ai.stage_status": " (stage, status: {v0})",
  "ai.is_note": " (note)",
  "ai.no_text": "(no text)",
  "ai.canvases_n": "(+ {v0} canvas with visual materials)",
  "ai.files_n": "(attached files: {v0})",
  "ai.open_now": ", open now",
  "ai.project_is": "PROJECT: {v0}",
  "ai.inputs_are": "MATERIALS CONNECTED TO THE TASK IN THE GRAPH:\n{v0}",
  "ai.no_inputs": "No materials are connected.",
  "ai.pages_are": "CONTENT OF THE TASK'S OWN PAGES:\n{v0}",
  "ai.no_pages": "The task's pages are still empty.",
  "ai.no_answer": "Could not get an answer. Try again or put it more briefly.",
  "ai.assistant": "✦ Assistant",
  "ai.remembers": "remembers",
  "count.question.one": "question",
  "count.question.few": "questions",
  "ai.sees": "sees:",
  "ai.send_media": "🖼 materials",
  "ai.send_media.tip": "Send pictures from canvases, PDFs and images from attachments",
  "common.reset_lc": "reset",
  "ai.reset.tip": "Forget the conversation and start from a clean slate",
  "ai.insert_page": "insert into the page",
  "common.copy_lc": "copy",
  "ai.thinking": "Reading the materials and thinking…",
  "ai.continue_ph": "Continue the conversation…",
  "ai.own_words_ph": "Or in your own words: “rewrite the script shorter, 30 seconds”…",
  "ai.loading_media": "Loading pictures and files…",
  "ai.loading_inputs": "Reading the connected materials…",
  "ai.media.note": "It will look at pictures from canvases, PDFs and images from attachments (up to 6 pictures, ~9 MB). Other files it sees by name only.",
  "page.ai.help": "✦ Help",
  "task.ai_hide": "✦ Hide help",
  "page.ai.sees": "The assistant sees the graph inputs and this page",
  "graph.inputs": "Inputs from the graph:",
  "common.expand_lc": "expand",
  "common.collapse_lc": "collapse",
  "files.open": "open ↗",
  "common.empty_yet": "Nothing here yet.",
  "ai.mode.auto": "Auto",
  "ai.mode.auto.tip": "Cloud while there are tokens; once they run out, the local model if one is installed",
  "ai.mode.cloud": "Cloud",
  "ai.mode.cloud.tip": "Always the cloud model: faster and better, spends tokens",
  "ai.mode.local": "Local",
  "ai.mode.local.tip": "Always your own model: free and offline, but slower",
  "ai.mode.click": "Click — {v0}",
  "ai.mode.no_model": "no model",
  "ai.intake.run": "Go through it",
  "ai.intake.working": "Going through it…",
  "ai.project_line": "PROJECT: {v0}",
  "proj.none_selected": "No project chosen.",
  "ai.intake.failed": "Could not go through it. Try shortening the text or run it again.",
  "ai.intake.save_note": "Save the digest as a note in the project",
  "ai.intake.new_tasks": "New tasks · pick the ones you need",
  "task.no_date_suffix": " · no date",
  "task.important_suffix": " · important",
  "task.urgent_suffix": " · urgent",
  "ai.intake.updates": "Changes to existing tasks",
  "task.deadline_suffix": " deadline {v0}",
  "common.apply": "Apply",
  "common.n_tasks": " · {v0} tasks",
  "common.redo": "Redo",
  "ai.intake.call_of": "Call {v0}",
  "ai.intake.note_html": "<h3>Meeting results · {v0}</h3>{v1}{v2}",
  "ai.intake.open_html": "<div><br></div><h3>Open questions</h3><div>{v0}</div>",
  "undo.intake": "call intake",
  "report.call_summary": "Call results",
  "report.digest": "Digest",
  "intake.done": "Gone through and added to the tracker",
  "ai.intake.ph": "Paste the transcript of a call, a client's letter or your own meeting notes. The assistant will pull out the agreements, new tasks and dates.",
  "ai.intake.note": "Nothing is applied at once: first I show the digest and the list of tasks, and you decide what to keep.",
  "ai.intake.title": "Call transcript",
  "ai.intake.whole_dir": "{v0} — general",
  "planner.run": "Make a plan",
  "planner.thinking": "Thinking about the plan…",
  "ai.planner.default": "plan all unplanned and overloaded tasks optimally",
  "ai.planner.failed": "Could not make a plan. Try again or simplify the request.",
  "time.at": " at {v0}",
  "planner.no_changes": "No rearrangement was needed.",
  "planner.apply": "Apply the plan",
  "undo.planner": "plan",
  "planner.applied": "Plan applied",
  "planner.title": "✦ Planner",
  "planner.ph": "What should be done? For example: “spread the Domestos tasks over this week, editing before generations” or leave it empty — I will plan everything myself",
  "planner.scope": "What to replan",
  "planner.today": "Today only",
  "date.this_week": "This week",
  "planner.month": "This month",
  "planner.all": "Everything ahead",
  "planner.pace.normal": "Normal · {v0}h",
  "planner.pace.dense": "Dense · {v0}h",
  "planner.pace.rush": "On fire · {v0}h",
  "planner.note": "The assistant sees open tasks, projects, deadlines and the daily limits. It does not touch tasks outside the chosen window, and never touches repeating ones. Nothing is applied without your confirmation.",
  "planner.skipped": "Left alone (task not in the request): {v0}",
  "more.report.sub": "For the client or a review of the week",
  "more.intake.sub": "Meeting text → tasks of this project",
  "report.for_client": "For the client",
  "report.week": "Week review",
  "count.days_n": "{v0} days",
  "report.tone.business": "businesslike, restrained",
  "report.tone.friendly": "friendly, lively",
  "report.tone.neutral": "neutral and professional",
  "report.except_total": ", except the total amount of work",
  "ai.data_is": "DATA: {v0}",
  "report.failed": "Could not put the report together. Try again.",
  "report.client_titled": "Client report · {v0}",
  "report.week_titled": "Week review · {v0}",
  "report.saved": "Report saved to notes",
  "report.tab": "Report",
  "proj.all_cap": "All projects",
  "report.whole_direction": "— whole direction",
  "report.period": "Period",
  "period.week": "week",
  "period.2weeks": "2 weeks",
  "period.month": "month",
  "report.tone": "Tone:",
  "report.tone.neutral_btn": "Neutral",
  "report.tone.business_btn": "Businesslike",
  "report.tone.friendly_btn": "Friendly",
  "report.show_hours": "State the total amount of work in hours",
  "report.client.note": "Only statuses and dates go into the report — hour estimates, internal changes and notes stay with you.",
  "report.week.note": "An honest review for yourself: what is stuck, where the next two weeks are overloaded, what to do first.",
  "report.working": "Putting it together…",
  "report.make_client": "Make the client report",
  "report.make_week": "Review the week",
  "common.save_to_notes": "Save to notes",
  "report.preview_empty": "Choose a project, period and tone on the left — the report appears here. You can copy it, save it to Notes or redo it.",
};
