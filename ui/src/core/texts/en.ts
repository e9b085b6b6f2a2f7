import { assistantToolsEn } from "./assistantTools.en";
import { accountEn } from "./account.en";
import type { TextKey } from "./ru";
import { docguardEn } from "./docguard.en";
import { paletteEn } from "./palette.en";
import { quickaddEn } from "./quickadd.en";
import { hotkeysEn } from "./hotkeys.en";
import { titlebarEn } from "./titlebar.en";
import { noticesEn } from "./notices.en";
import { rootEn } from "./root.en";
import { helpEn } from "./help.en";
import { tabsEn } from "./tabs.en";
import { gatesEn } from "./gates.en";
import { wizardEn } from "./wizard.en";
import { propsEn } from "./props.en";
import { helpCentreEn } from "./helpcentre.en";
import { kbEn } from "./kb.en";
import { releasesEn } from "./releases.en";
import { supportEn } from "./support.en";
import { errorsEn } from "./errors.en";
import { legalEn } from "./legal.en";
import { gcalEn } from "./gcal.en";
import { reviewEn } from "./review.en";
import { fbThreadsEn } from "./fbThreads.en";
import { fbSendEn } from "./fbSend.en";
import { fbAnswerEn } from "./fbAnswer.en";
import { reviewViewEn } from "./reviewView.en";
import { recordEn } from "./record.en";
import { handoffsEn } from "./handoffs.en";
import { shareEn } from "./share.en";
import { shareViewerEn } from "./shareViewer.en";
import { unitsEn } from "./units.en";
import { mediaEn } from "./media.en";
import { manageEn } from "./manage.en";
import { taskWinEn } from "./taskwin.en";
import { objectTabsEn } from "./objectTabs.en";
import { aiToolsEn } from "./aiTools.en";
import { genEn } from "./gen.en";
import { rewardsEn } from "./rewards.en";
import { calendarEn } from "./calendar.en";
import { editorEn } from "./editor.en";
import { editorCompsEn } from "./editorComps.en";
import { editorFxEn } from "./editorFx.en";
import { editorExportEn } from "./editorExport.en";
import { editorTlEn } from "./editorTl.en";
import { editorAeEn } from "./editorAe.en";
import { editorDockEn } from "./editorDock.en";
import { projectsEn } from "./projects.en";
import { openingEn } from "./opening.en";
import { d3En } from "./d3.en";
import { viewsEn } from "./views.en";
import { notesEn } from "./notes.en";
import { notesBlocksEn } from "./notesBlocks.en";
import { settingsEn } from "./settings.en";
import { encoderEn } from "./encoder.en";
import { modelsEn } from "./models.en";
import { blenderEn } from "./blender.en";
import { integrationsEn } from "./integrations.en";
import { updateCardEn } from "./updateCard.en";
import { settingsPagesEn } from "./settingsPages.en";
import { audioDevicesEn } from "./audioDevices.en";
// Graph board, project list and sections.
import { graphEn } from "./graph.en";
import { versionsEn } from "./versions.en";
import { transferEn } from "./transfer.en";
import { upkeepEn } from "./upkeep.en";
import { compactEn } from "./compact.en";
import { worksEn } from "./works.en";
// Statistics and the money page.
import { statsEn } from "./stats.en";
import { moneyEn } from "./money.en";
// The board's document.
import { canvasEn } from "./canvas.en";
import { canvasBoardEn } from "./canvasBoard.en";
import { canvasNodesEn } from "./canvasNodes.en";
import { canvasRunsEn } from "./canvasRuns.en";
import { canvasPanelsEn } from "./canvasPanels.en";
import { canvasCommandsEn } from "./canvasCommands.en";
// The assistant: conversations, answer models, paid requests and the prompt texts.
import { assistantEn } from "./assistant.en";
import { turnEn } from "./turn.en";
import { voiceEn } from "./voice.en";
import { promptEn } from "./prompt.en";
import { tagsEn } from "./tags.en";

export const en: Record<TextKey, string> = {
  "app.name": "QN Veduzade",
  "start.version": "Version",
  "start.version_unknown": "unknown",
  "start.status_checking": "Checking the connection to the program…",
  "start.status_connected": "Connected to the program",
  "start.status_offline": "Not connected to the program",
  "view.today": "Today",
  "view.week": "Week",
  "view.month": "Month",
  "view.gantt": "Gantt",
  "view.kanban": "Board",
  "view.table": "Table",
  "view.sections": "Sections",
  "view.someday": "Someday",
  "view.project": "Project",
  "status.todo": "Not started",
  "status.doing": "In progress",
  "status.review": "In review",
  "status.changes": "Changes",
  "status.done": "Done",
  "area.manage": "Manage",
  "area.notes": "Notes",
  "area.notes2": "Notes",
  "area.canvas": "Canvas",
  "area.edit": "Edit",
  "area.edit2": "Edit",
  "area.review": "Feedback",
  "kind.task": "Stage",
  "kind.note": "Note",
  "kind.page": "Page",
  "kind.space": "Space",
  "common.untitled": "Untitled",
  "common.no_project": "No project",
  "trash.not_found": "Entry not found.",
  "trash.owner_gone": "The object it belonged to was deleted — the page is back under “No project”.",
  "trash.kind_unsupported": "This kind cannot be restored yet.",
  "trash.host_gone": "“{v0}” is gone — there is nowhere to restore to.",
  "review.session": "Review",
  "review.versions_n": "versions: {v0}",
  "net.err.cooldown": "Waiting {v0} before the next attempt: too frequent attempts extend the block, so the app waits on purpose.",
  "net.wait.sec": "{v0} s",
  "net.wait.min": "{v0} min {v1} s",
  "legal.offer.needed": "Cloud models are available after you accept the Public Offer. The request was not sent and no tokens were charged.",
  "platform.mac_soon": "Not available on macOS yet.",
  "net.err.dns": "Our server's name could not be resolved to an address. This happens when the provider's resolver answers with nothing. The app already tries a fallback; if that does not help, change the DNS in your network settings.",
  "net.err.connect": "The connection was not established: the server is visible but the channel to it did not open. This is usually temporary — wait and retry.",
  "net.err.tls": "The connection broke during the handshake — it was cut on the way. Wait and retry; if it happens every time, send a report.",
  "net.err.cert": "The server certificate did not match: someone is intercepting the connection. No key or messages are sent over it — cannot continue. Send a report and, if possible, try another network (e.g. mobile internet).",
  "net.err.timeout": "The server did not answer in time.",
  "net.err.parse": "The server answered, but the answer cannot be read. Someone seems to be in between.",
  "net.err.other": "Could not reach the server.",
  "net.err.busy": "The server asks to wait: too frequent. Try again in a minute.",
  "net.err.http": "The server answered with code {v0}.",
  "dl.err.cut": "The server cut the download mid-file. What was downloaded is kept: the next “Install” continues from the same place.",
  "dl.err.size": "The server sent a file of the wrong size — it is not the right file. Resuming will not help.",
  "dl.err.empty": "The server sent an empty answer. Press “Install” again.",
  "dl.err.sum": "The checksum did not match ({v0}): the file is damaged or replaced. The download was removed; the next press downloads it again.",
  "dl.err.denied": "Could not write the file: access denied. Another process holds the folder or it is protected — allow the app access or choose another storage folder.",
  "dl.err.io": "Could not write the file to disk: {v0}",
  "tool.err.norun": "The downloaded program “{v0}” does not run on this machine. The files were removed; try again or install it by hand.",
  "mirror.on": "Files come from our mirror.",
  "mirror.absent": "There is no download mirror yet — files come from their original addresses.",
  "mirror.down": "The mirror is unreachable — files come from their original addresses.",
  "wiz.store.denied": "No write access to this folder — choose another.",
  "wiz.store.denied_mac": "No write access to this folder. Allow the app to access files in the system settings or choose another folder.",
  "wiz.store.failed": "The folder could not be prepared: {v0}",
  ...docguardEn,
  ...paletteEn,
  ...quickaddEn,
  ...hotkeysEn,
  ...titlebarEn,
  ...noticesEn,
  ...rootEn,
  ...helpEn,
  ...tabsEn,
  ...gatesEn,
  ...wizardEn,
  ...propsEn,
  ...helpCentreEn,
  ...kbEn,
  ...releasesEn,
  ...supportEn,
  ...errorsEn,
  ...legalEn,
  ...gcalEn,
  ...reviewEn,
  ...fbThreadsEn,
  ...fbSendEn,
  ...fbAnswerEn,
  ...reviewViewEn,
  ...recordEn,
  ...shareEn,
  ...shareViewerEn,
  ...unitsEn,
  ...handoffsEn,
  ...mediaEn,
  ...calendarEn,
  ...manageEn,
  ...taskWinEn,
  ...objectTabsEn,
  ...aiToolsEn,
  ...genEn,
  ...rewardsEn,
  ...editorEn,
  ...editorCompsEn,
  ...editorFxEn,
  ...editorExportEn,
  ...editorTlEn,
  ...editorAeEn,
  ...editorDockEn,
  ...projectsEn,
  ...openingEn,
  ...d3En,
  ...viewsEn,
  ...notesEn,
  ...notesBlocksEn,
  ...settingsEn,
  ...encoderEn,
  ...modelsEn,
  ...integrationsEn,
  ...blenderEn,
  ...updateCardEn,
  ...settingsPagesEn,
  ...audioDevicesEn,
  ...graphEn,
  ...versionsEn,
  ...transferEn,
  ...upkeepEn,
  ...compactEn,
  ...worksEn,
  ...statsEn,
  ...moneyEn,
  ...canvasEn,
  ...canvasBoardEn,
  ...canvasNodesEn,
  ...canvasRunsEn,
  ...canvasPanelsEn,
  ...canvasCommandsEn,
  ...assistantEn,
  ...turnEn,
  ...voiceEn,
  ...promptEn,
  ...tagsEn,
  ...assistantToolsEn,
  ...accountEn,
};
