// The picture list of one form (files, clipboard, drops and a shot of the
// program's window) and the control that shows it.
import { useCallback, useRef, useState, type DragEvent } from "react";
import { desktopApi } from "../../core/native/desktop";
import { messageOf } from "../../core/native/errors";
import { t } from "../../core/texts";
import { PictureViewer } from "../../frame";
import { fitShots, prepareShot, SHOTS_MAX, webShotCodec, type ShotCodec, type SupportShot } from "./shots";

export interface ShotsController {
  shots: SupportShot[];
  busy: boolean;
  note: string;
  setNote: (note: string) => void;
  add: (files: readonly Blob[]) => Promise<void>;
  remove: (index: number) => void;
  clear: () => void;
}

const fullNote = () => t("sup.shot.full", { v0: SHOTS_MAX });

/** Adds the files to a list: prepared one after another, then fitted into the total. */
export async function addShots(
  list: readonly SupportShot[],
  files: readonly Blob[],
  codec: ShotCodec,
): Promise<{ shots: SupportShot[]; note: string }> {
  const room = SHOTS_MAX - list.length;
  if (room <= 0) return { shots: [...list], note: fullNote() };
  let note = "";
  const added: SupportShot[] = [];
  for (const file of files.slice(0, room)) {
    try {
      added.push(await prepareShot(file, codec));
    } catch {
      note = t("sup.shot.unreadable");
    }
  }
  const shots = await fitShots([...list, ...added], codec);
  return { shots, note: files.length > room ? fullNote() : note };
}

export function useSupportShots(initial: readonly SupportShot[] = [], codec: ShotCodec = webShotCodec): ShotsController {
  const [shots, setShots] = useState<SupportShot[]>(() => [...initial]);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState("");
  const current = useRef(shots);
  current.current = shots;
  const add = useCallback(
    async (files: readonly Blob[]) => {
      if (files.length === 0) return;
      if (current.current.length >= SHOTS_MAX) {
        setNote(fullNote());
        return;
      }
      setBusy(true);
      setNote("");
      try {
        const r = await addShots(current.current, files, codec);
        current.current = r.shots;
        setShots(r.shots);
        setNote(r.note);
      } finally {
        setBusy(false);
      }
    },
    [codec],
  );
  const remove = useCallback((index: number) => setShots((list) => list.filter((_, i) => i !== index)), []);
  const clear = useCallback(() => setShots([]), []);
  return { shots, busy, note, setNote, add, remove, clear };
}

/** The image files of a paste or a drop. */
export function transferImages(data: DataTransfer | null): File[] {
  if (!data) return [];
  const files = Array.from(data.files ?? []).filter((f) => f.type.startsWith("image/"));
  if (files.length > 0) return files;
  return Array.from(data.items ?? [])
    .filter((i) => i.kind === "file" && i.type.startsWith("image/"))
    .map((i) => i.getAsFile())
    .filter((f): f is File => f !== null);
}

/** Drop handlers of an area that takes pictures, with its dashed outline while files hover. */
export function useShotDrop(ctl: ShotsController) {
  const [over, setOver] = useState(false);
  const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes("Files");
  return {
    over,
    handlers: {
      onDragOver: (e: DragEvent) => {
        if (!hasFiles(e)) return;
        e.preventDefault();
        setOver(true);
      },
      onDragLeave: (e: DragEvent) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setOver(false);
      },
      onDrop: (e: DragEvent) => {
        setOver(false);
        const files = transferImages(e.dataTransfer);
        if (files.length === 0) return;
        e.preventDefault();
        void ctl.add(files);
      },
    },
  };
}

function b64Blob(b64: string, type: string): Blob {
  const bin = atob(b64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Blob([bytes], { type });
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A PNG of the main window with the settings dialog hidden meanwhile. */
async function windowShot(ctl: ShotsController): Promise<void> {
  const modal = document.querySelector<HTMLElement>("[data-settings-modal]");
  const before = modal?.style.visibility ?? "";
  try {
    if (modal) modal.style.visibility = "hidden";
    await wait(160);
    const shot = await desktopApi.appWindowShot();
    if (modal) modal.style.visibility = before;
    await ctl.add([new File([b64Blob(shot.b64, "image/png")], "window.png", { type: "image/png" })]);
  } catch (e) {
    const code = messageOf(e);
    ctl.setNote(code === "shot:perm" ? t("sup.shot.perm") : code === "mac:soon" ? t("sup.shot.mac") : t("sup.shot.failed", { v0: code }));
  } finally {
    if (modal) modal.style.visibility = before;
  }
}

export function ShotControl({ ctl, compact = false, disabled = false }: { ctl: ShotsController; compact?: boolean; disabled?: boolean }) {
  const input = useRef<HTMLInputElement>(null);
  const [viewing, setViewing] = useState<number | null>(null);
  const full = ctl.shots.length >= SHOTS_MAX;
  const off = disabled || full;
  const tip = (label: string) => (compact ? `${label} · ${t("sup.shot.privacy")}` : undefined);
  return (
    <div className={`sup-shots${compact ? " sup-shots--compact" : ""}`} data-sup-shots>
      <div className="sup-shots__bar">
        <button type="button" className="qs-btn" data-sup-shot-file disabled={off} title={tip(t("sup.shot.add"))} onClick={() => input.current?.click()}>
          {compact ? t("sup.shot.add_short") : t("sup.shot.add")}
        </button>
        <button type="button" className="qs-btn" data-sup-shot-window disabled={off} title={tip(t("sup.shot.window"))} onClick={() => void windowShot(ctl)}>
          {compact ? t("sup.shot.window_short") : t("sup.shot.window")}
        </button>
        <input
          ref={input}
          type="file"
          hidden
          multiple
          accept="image/png,image/jpeg,image/webp,image/*"
          data-sup-shot-input
          onChange={(e) => {
            const files = Array.from(e.currentTarget.files ?? []);
            e.currentTarget.value = "";
            void ctl.add(files);
          }}
        />
        {ctl.shots.length > 0 && <span className="sup-dim" data-sup-shot-count>{t("sup.shot.count", { v0: ctl.shots.length, v1: SHOTS_MAX })}</span>}
        {ctl.busy && <span className="sup-dim" data-sup-shot-busy>{t("sup.shot.busy")}</span>}
      </div>
      {ctl.note !== "" && <div className="sup-danger" data-sup-shot-note>{ctl.note}</div>}
      {ctl.shots.length > 0 && (
        <div className="sup-shots__list">
          {ctl.shots.map((s, i) => (
            <div key={s.url + i} className="sup-shot" data-sup-shot={i}>
              <img
                src={s.url}
                alt=""
                title={[`${s.w}×${s.h}`, s.shrunk ? t("sup.shot.shrunk") : "", t("sup.shot.zoom")].filter(Boolean).join(" · ")}
                onClick={() => setViewing(i)}
              />
              <button type="button" className="sup-shot__x" title={t("sup.shot.remove")} aria-label={t("sup.shot.remove")} onClick={() => ctl.remove(i)}>×</button>
            </div>
          ))}
        </div>
      )}
      {!compact && <div className="sup-hint">{t("sup.shot.privacy")}</div>}
      {viewing !== null && (
        <PictureViewer pictures={ctl.shots.map((s, i) => ({ src: s.url, name: `${i + 1}` }))} start={viewing} onClose={() => setViewing(null)} />
      )}
    </div>
  );
}
