// Russian texts: every key exists here, and this dictionary is the fallback.
import { assistantToolsRu } from "./assistantTools.ru";
import { accountRu } from "./account.ru";
import { docguardRu } from "./docguard.ru";
import { paletteRu } from "./palette.ru";
import { quickaddRu } from "./quickadd.ru";
import { hotkeysRu } from "./hotkeys.ru";
import { titlebarRu } from "./titlebar.ru";
import { noticesRu } from "./notices.ru";
import { rootRu } from "./root.ru";
import { helpRu } from "./help.ru";
import { tabsRu } from "./tabs.ru";
import { gatesRu } from "./gates.ru";
import { wizardRu } from "./wizard.ru";
import { propsRu } from "./props.ru";
import { helpCentreRu } from "./helpcentre.ru";
import { kbRu } from "./kb.ru";
import { releasesRu } from "./releases.ru";
import { supportRu } from "./support.ru";
import { errorsRu } from "./errors.ru";
import { legalRu } from "./legal.ru";
import { gcalRu } from "./gcal.ru";
import { reviewRu } from "./review.ru";
import { fbThreadsRu } from "./fbThreads.ru";
import { fbSendRu } from "./fbSend.ru";
import { fbAnswerRu } from "./fbAnswer.ru";
import { reviewViewRu } from "./reviewView.ru";
import { recordRu } from "./record.ru";
import { shareRu } from "./share.ru";
import { shareViewerRu } from "./shareViewer.ru";
import { unitsRu } from "./units.ru";
import { mediaRu } from "./media.ru";
import { manageRu } from "./manage.ru";
import { taskWinRu } from "./taskwin.ru";
import { objectTabsRu } from "./objectTabs.ru";
import { aiToolsRu } from "./aiTools.ru";
import { genRu } from "./gen.ru";
import { rewardsRu } from "./rewards.ru";
import { calendarRu } from "./calendar.ru";
import { editorRu } from "./editor.ru";
import { editorCompsRu } from "./editorComps.ru";
import { editorFxRu } from "./editorFx.ru";
import { editorExportRu } from "./editorExport.ru";
import { editorTlRu } from "./editorTl.ru";
import { editorAeRu } from "./editorAe.ru";
import { editorDockRu } from "./editorDock.ru";
import { projectsRu } from "./projects.ru";
import { openingRu } from "./opening.ru";
import { d3Ru } from "./d3.ru";
import { viewsRu } from "./views.ru";
import { notesRu } from "./notes.ru";
import { notesBlocksRu } from "./notesBlocks.ru";
import { settingsRu } from "./settings.ru";
import { encoderRu } from "./encoder.ru";
import { modelsRu } from "./models.ru";
import { blenderRu } from "./blender.ru";
import { integrationsRu } from "./integrations.ru";
import { updateCardRu } from "./updateCard.ru";
import { settingsPagesRu } from "./settingsPages.ru";
import { audioDevicesRu } from "./audioDevices.ru";
// Graph board, project list and sections.
import { graphRu } from "./graph.ru";
import { versionsRu } from "./versions.ru";
import { transferRu } from "./transfer.ru";
import { upkeepRu } from "./upkeep.ru";
import { compactRu } from "./compact.ru";
import { worksRu } from "./works.ru";
// Statistics and the money page.
import { statsRu } from "./stats.ru";
import { moneyRu } from "./money.ru";
// The board's document.
import { canvasRu } from "./canvas.ru";
import { canvasBoardRu } from "./canvasBoard.ru";
import { canvasNodesRu } from "./canvasNodes.ru";
import { canvasRunsRu } from "./canvasRuns.ru";
import { canvasPanelsRu } from "./canvasPanels.ru";
import { canvasCommandsRu } from "./canvasCommands.ru";
// The assistant: conversations, answer models, paid requests and the prompt texts.
import { assistantRu } from "./assistant.ru";
import { handoffsRu } from "./handoffs.ru";
import { turnRu } from "./turn.ru";
import { voiceRu } from "./voice.ru";
import { promptRu } from "./prompt.ru";
import { tagsRu } from "./tags.ru";
export const ru = {
  "app.name": "QN Veduzade",
  "start.version": "Версия",
  "start.version_unknown": "неизвестна",
  "start.status_checking": "Проверяем связь с программой…",
  "start.status_connected": "Связь с программой установлена",
  "start.status_offline": "Нет связи с программой",
  "view.today": "Сегодня",
  "view.week": "Неделя",
  "view.month": "Месяц",
  "view.gantt": "Гант",
  "view.kanban": "Канбан",
  "view.table": "Таблица",
  "view.sections": "Разделы",
  "view.someday": "Когда-нибудь",
  "view.project": "Проект",
  "status.todo": "Не начато",
  "status.doing": "В работе",
  "status.review": "На ревью",
  "status.changes": "Правки",
  "status.done": "Готово",
  "area.manage": "Менеджмент",
  "area.notes": "Заметки",
  "area.notes2": "Заметки",
  "area.canvas": "Холст",
  "area.edit": "Монтаж",
  "area.edit2": "Монтаж",
  "area.review": "Фидбек",
  "kind.task": "Этап",
  "kind.note": "Заметка",
  "kind.page": "Страница",
  "kind.space": "Пространство",
  "common.untitled": "Без названия",
  "common.no_project": "Без проекта",
  "trash.not_found": "Запись не найдена.",
  "trash.owner_gone": "Объект, к которому она была прикреплена, удалён — страница вернулась в «Без проекта».",
  "trash.kind_unsupported": "Этот тип пока не восстанавливается.",
  "trash.host_gone": "«{v0}» больше нет — восстанавливать некуда.",
  "review.session": "Ревью",
  "review.versions_n": "версий: {v0}",
  "net.err.cooldown": "Ждём {v0} до следующей попытки: слишком частые попытки продлевают блокировку, поэтому приложение выжидает намеренно.",
  "net.wait.sec": "{v0} с",
  "net.wait.min": "{v0} мин {v1} с",
  "legal.offer.needed": "Облачные нейросети доступны после принятия Публичной оферты. Запрос не отправлен, токены не списаны.",
  "platform.mac_soon": "Пока недоступно на macOS.",
  "net.err.dns": "Имя нашего сервера не удалось преобразовать в адрес. Так бывает, когда преобразователь имён у провайдера отвечает пустотой. Приложение уже пробует запасной путь; если не помогло — помогает смена DNS в настройках сети.",
  "net.err.connect": "Соединение не установилось: сервер виден, но канал до него не открылся. Обычно это временно — подождите и повторите.",
  "net.err.tls": "Соединение оборвалось на рукопожатии — то есть его прервали по дороге, не дав договориться. Подождите и повторите; если повторяется каждый раз, пришлите отчёт.",
  "net.err.cert": "Сертификат сервера не совпал: соединение кто-то подменяет по дороге. Ключ и переписка в такое соединение не отдаются — продолжать нельзя. Пришлите отчёт и, если возможно, попробуйте другую сеть (например, мобильный интернет).",
  "net.err.timeout": "Сервер не ответил за отведённое время.",
  "net.err.parse": "Сервер ответил, но ответ не разбирается. Похоже, между нами кто-то встал.",
  "net.err.other": "Связаться с сервером не удалось.",
  "net.err.busy": "Сервер просит подождать: слишком часто. Попробуйте через минуту.",
  "net.err.http": "Сервер ответил кодом {v0}.",
  "dl.err.cut": "Сервер оборвал загрузку посреди файла. Скачанное не пропало: следующее нажатие «Установить» продолжит с того же места.",
  "dl.err.size": "Сервер отдал файл не того размера — это не тот файл: источник изменился или отдаёт страницу вместо весов. Докачка тут не поможет.",
  "dl.err.empty": "Сервер прислал пустой ответ. Нажмите «Установить» ещё раз.",
  "dl.err.sum": "Контрольная сумма не сошлась ({v0}): файл повреждён или подменён. Скачанное убрано, следующее нажатие скачает его заново.",
  "dl.err.denied": "Записать файл не удалось: «Отказано в доступе». Папку держит другой процесс или её охраняет Защитник Windows («Контролируемый доступ к папкам») — разрешите приложению доступ или выберите другую папку хранилища.",
  "dl.err.io": "Не удалось записать файл на диск: {v0}",
  "tool.err.norun": "Скачанная программа «{v0}» не запускается на этой машине (Gatekeeper или чужая архитектура). Файлы убраны; попробуйте ещё раз или поставьте вручную.",
  "mirror.on": "Файлы качаются с нашего зеркала.",
  "mirror.absent": "Зеркала для загрузок пока нет — файлы качаются с их исходных адресов.",
  "mirror.down": "Зеркало недоступно — файлы качаются с их исходных адресов.",
  "wiz.store.denied": "Нет доступа к этой папке на запись — выберите другую.",
  "wiz.store.denied_mac": "Нет доступа к этой папке на запись. Разрешите приложению доступ к файлам в настройках системы или выберите другую папку.",
  "wiz.store.failed": "Папку не удалось подготовить: {v0}",
  ...docguardRu,
  ...paletteRu,
  ...quickaddRu,
  ...hotkeysRu,
  ...titlebarRu,
  ...noticesRu,
  ...rootRu,
  ...helpRu,
  ...tabsRu,
  ...gatesRu,
  ...wizardRu,
  ...propsRu,
  ...helpCentreRu,
  ...kbRu,
  ...releasesRu,
  ...supportRu,
  ...errorsRu,
  ...legalRu,
  ...gcalRu,
  ...reviewRu,
  ...fbThreadsRu,
  ...fbSendRu,
  ...fbAnswerRu,
  ...reviewViewRu,
  ...recordRu,
  ...shareRu,
  ...shareViewerRu,
  ...unitsRu,
  ...mediaRu,
  ...calendarRu,
  ...manageRu,
  ...taskWinRu,
  ...objectTabsRu,
  ...aiToolsRu,
  ...genRu,
  ...rewardsRu,
  ...editorRu,
  ...editorCompsRu,
  ...editorFxRu,
  ...editorExportRu,
  ...editorTlRu,
  ...editorAeRu,
  ...editorDockRu,
  ...projectsRu,
  ...openingRu,
  ...d3Ru,
  ...viewsRu,
  ...notesRu,
  ...notesBlocksRu,
  ...settingsRu,
  ...encoderRu,
  ...modelsRu,
  ...integrationsRu,
  ...blenderRu,
  ...updateCardRu,
  ...settingsPagesRu,
  ...audioDevicesRu,
  ...graphRu,
  ...versionsRu,
  ...transferRu,
  ...upkeepRu,
  ...compactRu,
  ...worksRu,
  ...statsRu,
  ...moneyRu,
  ...canvasRu,
  ...canvasBoardRu,
  ...canvasNodesRu,
  ...canvasRunsRu,
  ...canvasPanelsRu,
  ...canvasCommandsRu,
  ...assistantRu,
  ...turnRu,
  ...voiceRu,
  ...promptRu,
  ...tagsRu,
  ...handoffsRu,
  ...assistantToolsRu,
  ...accountRu,
} satisfies Record<string, string>;

export type TextKey = keyof typeof ru;
