export { QUICK_TASK_TEXT, QuickAdd, type QuickAddProps, type QuickAddProject } from "./QuickAdd";
export { parseTaskPhrase, type ParsedTask, type PhraseProject } from "./phrase";
export { newTaskFromPhrase } from "./task";
