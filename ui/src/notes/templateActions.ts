// Saving a page as a template and taking a user template away, each with a
// notice whose action takes the change back.
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { uid } from "../core/model/uid";
import { appStore } from "../core/store";
import { t, translate } from "../core/texts";
import { notify } from "../frame";
import { removeTemplate, saveAsTemplate, userTemplates, type TemplateEntry } from "./pageTemplates";

const doc = (): KestrixDocument | null => appStore.getState().data;
const put = (next: KestrixDocument): void => appStore.getState().persist(next);

export function savePageAsTemplate(page: Pick<PageRecord, "title" | "content">): void {
  const before = doc();
  if (!before) return;
  const next = saveAsTemplate(before, page, uid);
  const made = userTemplates(next).at(-1)!;
  put(next);
  notify(translate("page.template_saved", { v0: made.title }), "ok", {
    label: t("common.cancel_action"),
    run: () => {
      const now = doc();
      if (now) put(removeTemplate(now, made.id));
    },
  });
}

/** The notice's action puts the list back as it was. */
export function dropUserTemplate(entry: TemplateEntry): void {
  const before = doc();
  if (!before) return;
  const list = before.pageTemplates;
  put(removeTemplate(before, entry.id));
  notify(translate("tpl.user.removed", { v0: entry.title }), "ok", {
    label: t("common.cancel_action"),
    run: () => {
      const now = doc();
      if (now) put({ ...now, pageTemplates: list });
    },
  });
}
