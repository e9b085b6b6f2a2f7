// How the program's own blocks look inside the editor.
import { findPage, pageTitle } from "../../core/pages";
import { useAppStore } from "../../core/store";
import { t } from "../../core/texts";
import { openPage } from "./pageOpener";
import "./customBlocks.css";

export function PageLinkView({ pageId }: { pageId: string }) {
  const page = useAppStore((s) => findPage(s.data?.pages ?? [], pageId));
  if (!page) {
    return (
      <span className="qn-pagelink qn-pagelink--gone" contentEditable={false} title={t("page.deleted")} data-page-link={pageId}>
        {t("page.deleted_lc")}
      </span>
    );
  }
  return (
    <button type="button" className="qn-pagelink" contentEditable={false} title={t("page.open")} data-page-link={pageId} onClick={() => openPage(pageId)}>
      <span className="qn-pagelink__icon" aria-hidden>
        ▤
      </span>
      <span className="qn-pagelink__title">{pageTitle(page)}</span>
    </button>
  );
}
