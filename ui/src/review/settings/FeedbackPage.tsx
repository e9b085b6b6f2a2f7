// The feedback page of the settings window: the profile, whom the user
// sends to, whom they receive from, and the folder of received files.
// While the exchange is not on with a profile, the compact status card.
import { useEffect, useRef, useState } from "react";
import { logAction } from "../../core/actionlog";
import type { Rec } from "../../core/model/types";
import { reviewError } from "../../core/native";
import { writeClipboardText } from "../../core/native/clipboard";
import { storageApi } from "../../core/native/storage";
import { t, useLanguage } from "../../core/texts";
import { confirmDialog } from "../../frame";
import { useFb, useFbSnapshot, useServerNow } from "../client/react";
import { codeOf as myCode, fbErrorText, megabytes, termsText } from "../client/texts";
import { recOf } from "../model/fields";
import { StatusCard } from "../home/StatusCard";
import { Block } from "./Block";
import { ReceivingBlock, SendingBlock } from "./FeedbackLinks";
import { filesText, NAME_MAX, rotateCount } from "./feedbackModel";
import "./feedback.css";

export interface FeedbackPageProps {
  settings: Rec;
  onChange(settings: Rec): void;
}

const meName = (me: unknown): string => (typeof recOf(me).name === "string" ? (recOf(me).name as string) : "");

function ProfileBlock({ settings, onChange, nameRef, onDeleted }: FeedbackPageProps & { nameRef: React.RefObject<HTMLInputElement | null>; onDeleted(): void }) {
  const fb = useFb();
  const snap = useFbSnapshot();
  const saved = meName(snap.me);
  const [name, setName] = useState(saved);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => setName(saved), [saved]);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const code = myCode(snap.me);
  const email = typeof settings.fbEmail === "string" ? settings.fbEmail : "";
  // Kept in the document once the field is left, not on every key.
  const [typedEmail, setTypedEmail] = useState(email);
  useEffect(() => setTypedEmail(email), [email]);
  const notify = settings.fbNotify !== false;
  const requests = recOf(snap.me).requests_enabled !== false;
  const run = async (name: string, work: () => Promise<unknown>) => {
    try {
      await work();
      logAction("review", "cmd", name, null, true);
      setError("");
    } catch (e) {
      logAction("review", "cmd", name, null, false);
      setError(fbErrorText(reviewError(e)));
    }
  };
  const saveName = () => {
    const next = [...name.trim()].slice(0, NAME_MAX).join("");
    if (next === saved) return;
    void run("fb.me.save", () => fb.saveProfile({ name: next, requestsEnabled: null }));
  };
  const rotate = async () => {
    const n = rotateCount(snap.links?.accept_from ?? []);
    const ok = await confirmDialog({ title: t("fb.set.rotate_q"), message: t("fb.set.rotate_body", { n }), confirmLabel: t("fb.set.rotate").replace("…", ""), tone: "accent" });
    if (ok) await run("fb.code.rotate", () => fb.rotateCode());
  };
  const remove = async () => {
    const ok = await confirmDialog({
      title: t("fb.set.delete_q"),
      message: `${t("fb.set.delete_body")}\n\n${t("fb.set.delete_keep")}`,
      confirmLabel: t("fb.set.delete_go"),
      tone: "danger",
    });
    if (!ok) return;
    await run("fb.me.delete", async () => {
      await fb.deleteProfile();
      onDeleted();
    });
  };
  return (
    <Block id="profile" title={t("fb.set.profile")}>
      <div className="qn-fbset__row">
        <span>{t("fb.set.code")}</span> <b data-fb-settings-code="">{code}</b>
        <button type="button" className="qn-btn" onClick={() => void writeClipboardText(code).then(() => setCopied(true), () => undefined)}>
          {copied ? t("fb.set.copied") : t("fb.set.copy")}
        </button>
        <button type="button" className="qn-btn" data-fb-settings-rotate="" onClick={() => void rotate()}>
          {t("fb.set.rotate")}
        </button>
      </div>
      <label className="qn-field">
        <span>{t("fb.set.name")}</span>
        <span className="qn-fbset__row">
          <input
            ref={nameRef}
            type="text"
            data-fb-settings-name=""
            maxLength={NAME_MAX}
            value={name}
            placeholder={t("fb.set.name_ph")}
            onChange={(e) => setName(e.target.value)}
            onBlur={saveName}
            onKeyDown={(e) => e.key === "Enter" && saveName()}
          />
          <button type="button" className="qn-btn" data-fb-settings-save="" disabled={[...name.trim()].slice(0, NAME_MAX).join("") === saved} onClick={saveName}>
            {t("fb.set.save")}
          </button>
        </span>
        {saved.trim() === "" && <small className="qn-fbset__warn">{t("fb.set.name_needed")}</small>}
      </label>
      <label className="qn-field">
        <span>
          {t("fb.set.email")} <small>({t("fb.set.optional")})</small>
        </span>
        <input
          type="email"
          data-fb-settings-email=""
          value={typedEmail}
          onChange={(e) => setTypedEmail(e.target.value)}
          onBlur={() => typedEmail.trim() !== email && onChange({ ...settings, fbEmail: typedEmail.trim() })}
        />
        <small>{t("fb.set.email_note")}</small>
      </label>
      <label className="qn-fbset__check">
        <input type="checkbox" checked={requests} onChange={(e) => void run("fb.me.save", () => fb.saveProfile({ name: null, requestsEnabled: e.target.checked }))} /> {t("fb.set.requests")}
      </label>
      <label className="qn-fbset__check">
        <input type="checkbox" checked={notify} onChange={(e) => onChange({ ...settings, fbNotify: e.target.checked })} /> {t("fb.set.notify")}
      </label>
      {!notify && <small>{t("fb.set.notify_off")}</small>}
      {termsText(snap.me) && <p className="qn-fbset__dim">{termsText(snap.me)}</p>}
      <button type="button" className="qn-btn qn-btn--danger" data-fb-settings-delete="" onClick={() => void remove()}>
        {t("fb.set.delete")}
      </button>
      {error && <p className="qn-error">{error}</p>}
    </Block>
  );
}

function FolderBlock() {
  const fb = useFb();
  const snap = useFbSnapshot();
  const [error, setError] = useState("");
  const [starting, setStarting] = useState(false);
  const f = recOf(snap.folder);
  const path = typeof f.path === "string" ? f.path : "";
  const elsewhere = typeof f.elsewhere === "number" ? f.elsewhere : 0;
  const moving = starting || (snap.move !== null && "left" in snap.move) || (f.moving !== null && f.moving !== undefined && !(snap.move && "done" in snap.move));
  const progress = snap.move && "left" in snap.move ? snap.move : f.moving ? { moved: Number(recOf(f.moving).moved) || 0, left: Number(recOf(f.moving).left) || 0 } : null;
  const choose = async (to: string | null) => {
    try {
      await fb.chooseFolder(to);
      logAction("review", "cmd", "fb.folder.set", null, true);
      setError("");
    } catch (e) {
      logAction("review", "cmd", "fb.folder.set", null, false);
      setError(fbErrorText(reviewError(e)));
    }
  };
  const pick = async () => {
    const chosen = await storageApi.pickDirectory(t("fb.set.folder")).catch(() => null);
    if (chosen) await choose(chosen);
  };
  const move = async () => {
    setStarting(true);
    try {
      await fb.moveFolder();
      setError("");
    } catch (e) {
      setError(fbErrorText(reviewError(e)));
    } finally {
      setStarting(false);
    }
  };
  const held = snap.held;
  return (
    <Block id="folder" title={t("fb.set.folder")}>
      <p className="qn-fbset__dim">{t("fb.set.folder_note")}</p>
      <p className="qn-fbset__path" data-fb-folder-path="">
        {path || "—"}
      </p>
      {f.default === true && <small>{t("fb.set.folder_default")}</small>}
      <div className="qn-fbset__row">
        <button type="button" className="qn-btn" data-fb-folder-pick="" disabled={moving} onClick={() => void pick()}>
          {t("fb.set.folder_pick")}
        </button>
        {f.default !== true && (
          <button type="button" className="qn-btn" data-fb-folder-default="" disabled={moving} onClick={() => void choose(null)}>
            {t("fb.set.folder_reset")}
          </button>
        )}
        {(elsewhere > 0 || moving) && (
          <button type="button" className="qn-btn" data-fb-folder-move="" disabled={moving} title={t("fb.set.folder_move_note")} onClick={() => void move()}>
            {t("fb.set.folder_move", { n: elsewhere })}
          </button>
        )}
      </div>
      {progress && <p data-fb-folder-progress="">{t("fb.set.moving", { done: progress.moved, left: progress.left })}</p>}
      {snap.move && "done" in snap.move && <p data-fb-folder-moved={snap.move.done}>{t("fb.set.moved", { n: snap.move.done })}</p>}
      {snap.move && "err" in snap.move && <p className="qn-error">{fbErrorText(snap.move.err)}</p>}
      {held.files > 0 && (
        <p className="qn-fbset__dim" title={t("fb.set.held_tip")}>
          {t("fb.set.held", { files: filesText(held.files), size: megabytes(held.bytes) ?? "0" })}
        </p>
      )}
      {error && <p className="qn-error">{error}</p>}
    </Block>
  );
}

export function FeedbackPage(props: FeedbackPageProps) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const now = useServerNow();
  const nameRef = useRef<HTMLInputElement | null>(null);
  // What stays here after the profile is gone, told once the native side answered.
  const [deleted, setDeleted] = useState(false);
  // On opening: activation, then the links and the folder.
  useEffect(() => {
    void (async () => {
      await fb.activate();
      await fb.links().catch(() => null);
      await fb.folder().catch(() => null);
    })();
  }, [fb]);
  if (snap.state !== "on" || !snap.me) {
    return (
      <div className="qn-fbset__page" data-fb-settings="">
        {deleted && <p className="qn-fbset__ok" data-fb-settings-deleted="">{t("fb.set.deleted")}</p>}
        <StatusCard compact />
      </div>
    );
  }
  return (
    <div className="qn-fbset__page" data-fb-settings="">
      <ProfileBlock {...props} nameRef={nameRef} onDeleted={() => setDeleted(true)} />
      <SendingBlock settings={props.settings} onChange={props.onChange} now={now} focusName={() => nameRef.current?.focus()} />
      <ReceivingBlock now={now} />
      <FolderBlock />
    </div>
  );
}
