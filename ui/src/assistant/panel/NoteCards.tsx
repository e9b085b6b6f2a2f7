// What a tool note carries under its line: the object it made or changed,
// which a click opens, and the files it wrote, which open or show in their
// folder.
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import type { Attachment, Message } from "../chats";

const KIND_ICON: Readonly<Record<string, string>> = { image: "▣", pdf: "▤", doc: "▤", text: "▤" };

function openRef(ref: NonNullable<Message["ref"]>): void {
  if (ref.kind === "task") window.dispatchEvent(new CustomEvent("qn-open-object", { detail: { kind: "task", objectId: ref.id } }));
  else if (ref.kind === "page") window.dispatchEvent(new CustomEvent("qn-open-page", { detail: { pageId: ref.id } }));
}

export function RefCard({ value }: { value: NonNullable<Message["ref"]> }) {
  const label = value.label || t("card.ref_unnamed");
  const kind = t(`card.ref_kind.${value.kind === "task" || value.kind === "project" || value.kind === "page" ? value.kind : "other"}`);
  return (
    <button type="button" className="qn-as-ref" data-ref-kind={value.kind} title={t("card.ref_open", { v0: label })} onClick={() => openRef(value)}>
      <span className="qn-as-ref-icon">{value.kind === "task" ? "✓" : "▤"}</span>
      <span className="qn-as-ref-kind">{kind}</span>
      <span className="qn-as-ref-label">{label}</span>
      <span className="qn-as-ref-go">→</span>
    </button>
  );
}

export function FileCard({ file, onReveal }: { file: Attachment; onReveal?: ((path: string) => void) | undefined }) {
  const reveal = () => (onReveal ? onReveal(file.path) : void openerApi.revealItemInDir(file.path).catch(() => undefined));
  return (
    <span className="qn-as-fcard" data-file-card={file.kind}>
      <button type="button" className="qn-as-fcard-open" title={t("card.file_open", { v0: file.name })} onClick={() => void openerApi.openPath(file.path).catch(() => undefined)}>
        <span className="qn-as-ref-icon">{KIND_ICON[file.kind] ?? "▢"}</span>
        <span className="qn-as-ref-label">{file.name}</span>
      </button>
      <button type="button" className="qn-as-fcard-reveal" title={t("card.file_reveal_tip")} onClick={reveal}>
        {t("card.file_reveal")}
      </button>
    </span>
  );
}
