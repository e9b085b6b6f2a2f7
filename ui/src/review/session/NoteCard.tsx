// A note's card: its number, author, moment, status and text; selected, it
// opens its blocks — the layers of its drawings, the time spent and the
// estimate, the looks, the replies and the attachments.
import { useRef, useState } from "react";
import { extensionsOf, kindOf } from "../../core/media/kinds";
import { getMediaPath, isManagedRef, saveMediaFromPath } from "../../core/media/refs";
import { fileDialogApi } from "../../core/native/projects";
import { openerApi } from "../../core/native/opener";
import { t, translate } from "../../core/texts";
import { useOutsideDrop } from "../../frame";
import { RemarkReplies, type RemarkRepliesContext } from "../threads/RemarkReplies";
import { deleteNote, patchNote, patchShape, plainText, setNoteRange, shapeToEdge, stepShape, timecode, type ShownNote } from "../model/ops";
import { BLENDS, type ReviewAttachment, type ReviewNote, type ReviewSession, type ReviewShape, type ReviewVersion } from "../model/session";
import { LookEditor } from "./LookEditor";
import { NoteText } from "./NoteText";
import { nextStatus, statusLabel } from "./noteStatus";
import { baseName } from "./versionFiles";

export interface Billing {
  /** Adds the minutes to the project's estimate; true once added. */
  onSend(line: { minutes: number; title: string }): Promise<boolean>;
  titleOf?(note: ReviewNote): string;
}

export interface NoteCardProps {
  note: ShownNote;
  session: ReviewSession;
  version: ReviewVersion;
  still: boolean;
  /** The work's place, shown for a still session in place of a time. */
  workN: number | null;
  showVersion: boolean;
  selected: boolean;
  editing: boolean;
  readOnly: boolean;
  /** Effect parameters may change (an answer keeps them when the reviewer shared them). */
  lookSettings: boolean;
  billing: Billing | null;
  replies: RemarkRepliesContext | null;
  patch(fn: (s: ReviewSession) => ReviewSession): void;
  onSelect(): void;
  onSeek(): void;
  onHover(on: boolean): void;
  onEdit(on: boolean): void;
  onClose(): void;
  onBlendPreview(p: { shapeId: string; blend: string } | null): void;
}

const ATTACH_EXT = [...extensionsOf("image"), "mp4", "mov", "webm", "mkv", "m4v", "mp3", "wav", "aiff", "aif", "flac", "ogg", "m4a", "aac", "pdf", "txt", "md"];

function attachmentKind(name: string): ReviewAttachment["kind"] {
  const k = kindOf(name);
  return k === "image" || k === "video" || k === "audio" ? k : "doc";
}

function Layers({ note, version, readOnly, patch, onBlendPreview }: Pick<NoteCardProps, "note" | "version" | "readOnly" | "patch" | "onBlendPreview">) {
  const shapes = note.shapeIds.map((id) => version.shapes.find((s) => s.id === id)).filter((s): s is ReviewShape => !!s);
  if (shapes.length === 0 && note.fx.length === 0) return null;
  const on = (id: string, p: Partial<ReviewShape>) => patch((s) => patchShape(s, version.id, id, p));
  return (
    <div className="qn-rv__block" data-rv-block="layers">
      <div className="qn-rv__block-title">{t("review.block.layers")}</div>
      {shapes.map((sh) => (
        <div key={sh.id} className="qn-rv__layer" data-rv-layer={sh.id}>
          <span className="qn-rv__swatch" style={{ background: sh.color }} />
          <span className="qn-rv__layer-name">{t(`review.shape.${sh.kind}`)}</span>
          {!readOnly && (
            <>
              <button type="button" className="qn-rv__mini" title={t("review.layer.up")} onClick={() => patch((s) => stepShape(s, version.id, sh.id, 1))}>↑</button>
              <button type="button" className="qn-rv__mini" title={t("review.layer.down")} onClick={() => patch((s) => stepShape(s, version.id, sh.id, -1))}>↓</button>
              <button type="button" className="qn-rv__mini" title={t("review.layer.top")} onClick={() => patch((s) => shapeToEdge(s, version.id, sh.id, "top"))}>⤒</button>
              <button type="button" className="qn-rv__mini" title={t("review.layer.bottom")} onClick={() => patch((s) => shapeToEdge(s, version.id, sh.id, "bottom"))}>⤓</button>
              <button type="button" className="qn-rv__mini" title={t(sh.hidden ? "review.layer.show" : "review.layer.hide")} onClick={() => on(sh.id, { hidden: !sh.hidden } as Partial<ReviewShape>)}>
                {sh.hidden ? "◌" : "●"}
              </button>
              <input type="range" min={0.02} max={1} step={0.01} value={sh.op ?? 1} aria-label={t("review.pen.op")} onChange={(e) => on(sh.id, { op: Number(e.target.value) })} />
              {sh.kind === "brush" && (
                <select value={sh.blend ?? "normal"} title={t("review.pen.blend_tip")} onChange={(e) => on(sh.id, { blend: e.target.value } as Partial<ReviewShape>)} onBlur={() => onBlendPreview(null)}>
                  {["normal", ...BLENDS].map((b) => (
                    <option key={b} value={b} onMouseEnter={() => onBlendPreview({ shapeId: sh.id, blend: b })}>
                      {t(`review.blend.${b}`)}
                    </option>
                  ))}
                </select>
              )}
            </>
          )}
        </div>
      ))}
    </div>
  );
}

function Spent({ note, version, readOnly, billing, patch }: Pick<NoteCardProps, "note" | "version" | "readOnly" | "billing" | "patch">) {
  const [busy, setBusy] = useState(false);
  const set = (p: Partial<ReviewNote>) => patch((s) => patchNote(s, version.id, note.id, p));
  const tip = !billing ? t("review.estimate_none") : note.spent <= 0 ? t("review.estimate_need") : t("review.estimate_tip");
  const send = async () => {
    if (!billing || note.spent <= 0) return;
    setBusy(true);
    try {
      const title = billing.titleOf?.(note) ?? plainText(note.text);
      if (await billing.onSend({ minutes: note.spent, title })) set({ billed: true });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="qn-rv__block qn-rv__spent" data-rv-block="time">
      <label>
        {t("review.spent")}{" "}
        <input type="number" min={0} step={1} value={note.spent} disabled={readOnly} onChange={(e) => set({ spent: Math.max(0, Math.round(Number(e.target.value) || 0)) })} /> {t("review.minutes")}
      </label>
      {note.billed ? (
        <button type="button" className="qn-rv__chip qn-rv__chip--on" disabled={readOnly} onClick={() => set({ billed: false })}>
          {t("review.in_estimate")}
        </button>
      ) : (
        <button type="button" className="qn-rv__chip" title={tip} disabled={readOnly || busy || !billing || note.spent <= 0} onClick={() => void send()}>
          {t("review.send_estimate")}
        </button>
      )}
    </div>
  );
}

function Attachments({ note, version, readOnly, patch }: Pick<NoteCardProps, "note" | "version" | "readOnly" | "patch">) {
  const box = useRef<HTMLDivElement>(null);
  const add = (list: Array<{ src: string; name: string }>) => {
    const stamp = Date.now();
    const more = list.map((f, i): ReviewAttachment => ({ id: `a${stamp}${i}`, src: f.src, name: f.name, kind: attachmentKind(f.name) }));
    if (more.length) patch((s) => patchNote(s, version.id, note.id, { attachments: [...note.attachments, ...more] }));
  };
  const pick = async () => {
    const paths = await fileDialogApi.pickOpenFiles([{ name: t("review.files_hint"), extensions: ATTACH_EXT }]).catch(() => null);
    if (paths) add(paths.map((p) => ({ src: p, name: baseName(p) })));
  };
  useOutsideDrop(box, readOnly ? null : ({ paths }) => {
    void Promise.all(paths.map(async (p) => ({ src: await saveMediaFromPath(p), name: baseName(p) }))).then(add, () => undefined);
  });
  const open = async (a: ReviewAttachment) => {
    const path = isManagedRef(a.src) ? await getMediaPath(a.src) : a.src;
    await openerApi.openPath(path);
  };
  return (
    <div ref={box} className="qn-rv__block" data-rv-block="files">
      <div className="qn-rv__block-title" title={t("review.files_hint")}>{t("review.block.files")}</div>
      {note.attachments.map((a) => (
        <div key={a.id} className="qn-rv__attach">
          <button type="button" className="qn-rv__link" title={t("review.files_open")} onClick={() => void open(a).catch(() => undefined)}>
            {a.name || baseName(a.src)}
          </button>
          {!readOnly && (
            <button type="button" className="qn-rv__x" onClick={() => patch((s) => patchNote(s, version.id, note.id, { attachments: note.attachments.filter((x) => x.id !== a.id) }))}>
              ✕
            </button>
          )}
        </div>
      ))}
      {!readOnly && (
        <button type="button" className="qn-rv__link" onClick={() => void pick()}>
          {t("review.files_add")}
        </button>
      )}
    </div>
  );
}

export function NoteCard(p: NoteCardProps) {
  const { note, version } = p;
  const status = statusLabel(note.status);
  return (
    <div
      className={`qn-rv__card${p.selected ? " qn-rv__card--on" : ""}${note.done ? " qn-rv__card--done" : ""}`}
      data-fb-note-card={note.id}
      data-fb-note-time={note.t.toFixed(3)}
      style={{ opacity: note.alpha }}
      onPointerEnter={() => p.onHover(true)}
      onPointerLeave={() => p.onHover(false)}
      onClick={(e) => {
        if ((e.target as Element).closest("button, input, select, a, [contenteditable]")) return;
        p.onSelect();
      }}
    >
      <div className="qn-rv__card-head">
        <span className="qn-rv__card-n">#{note.n}</span>
        <span className="qn-rv__card-author">{note.author}</span>
        <button type="button" className="qn-rv__card-time" data-fb-note-seek="" onClick={p.onSeek}>
          {p.still ? translate("review.note_picture", { v0: p.workN ?? version.n }) : timecode(note.t)}
        </button>
        {note.shapeIds.length > 0 && <span className="qn-rv__card-mark">{t("review.note_drawing")}</span>}
        {p.showVersion && <span className="qn-rv__chip qn-rv__chip--small">v{note.versionN}</span>}
        <span className="qn-rv__spacer" />
        <button
          type="button"
          className={`qn-rv__status qn-rv__status--${note.status}`}
          data-rv-status={note.status}
          title={translate("review.status_tip", { v0: status })}
          onClick={() => p.patch((s) => patchNote(s, version.id, note.id, { status: nextStatus(note.status) }))}
        >
          {status}
        </button>
        {!p.readOnly && (
          <button type="button" className="qn-rv__x" title={t("review.note_delete_tip")} onClick={() => p.patch((s) => deleteNote(s, version.id, note.id))}>
            ✕
          </button>
        )}
      </div>
      <NoteText
        html={note.text}
        editing={p.editing}
        readOnly={p.readOnly}
        onEdit={() => p.onEdit(true)}
        onDone={(html) => {
          p.onEdit(false);
          if (html !== null && html !== note.text) p.patch((s) => patchNote(s, version.id, note.id, { text: html, editedAt: new Date().toISOString() }));
        }}
      />
      {p.selected && (
        <div className="qn-rv__blocks">
          <Layers {...p} />
          <Spent {...p} />
          {(version.kind === "video" || note.fx.length > 0 || !p.readOnly) && (
            <div className="qn-rv__block" data-rv-block="look">
              <div className="qn-rv__block-title">{t("review.block.look")}</div>
              <LookEditor
                note={note}
                version={version}
                settings={p.lookSettings}
                editable={!p.readOnly}
                onFx={(fx) => p.patch((s) => patchNote(s, version.id, note.id, { fx }))}
                onRange={(range) => p.patch((s) => setNoteRange(s, version.id, note.id, range))}
              />
            </div>
          )}
          {p.replies && (
            <div className="qn-rv__block" data-rv-block="talk">
              <div className="qn-rv__block-title">{t("review.block.talk")}</div>
              <RemarkReplies noteId={note.id} ctx={p.replies} />
            </div>
          )}
          <Attachments {...p} />
          <button type="button" className="qn-rv__done" onClick={p.onClose}>
            {t("review.done")}
          </button>
        </div>
      )}
    </div>
  );
}
