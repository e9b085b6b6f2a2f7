// The send dialog: whom to, into which work, what goes and in which
// quality, with the estimate and the notes; a send stays open with the
// error shown until fb_send_version has answered a job id.
import { useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { logAction } from "../../core/actionlog";
import { getMediaPath, isManagedRef } from "../../core/media/refs";
import { reviewError } from "../../core/native";
import { mediaApi } from "../../core/native/media";
import { t, useLanguage } from "../../core/texts";
import { Modal } from "../../frame";
import { useFb, useFbSnapshot, useServerNow } from "../client/react";
import { fbErrorText, termsText } from "../client/texts";
import type { ReviewSession, ReviewVersion } from "../model/session";
import { waitParts } from "../threads/rows";
import { useFileUrl } from "../threads/useFileUrl";
import { dialogState, type Fact } from "./dialogState";
import { pictureOrder } from "./layout";
import { mbText, limitsOf, presetLimit, type PresetId } from "./plan";
import type { SendSource } from "./request";
import { durText, factsOf, kindOf, runSend, sendErrorText, type SendContent, type SendDeps, type SendError } from "./sending";
import { preferredOption, sendTargets, targetMode, threadOptions, type OptionId, type Target, type ThreadOption } from "./targets";
import "./send.css";

export interface SendDialogProps {
  source: SendSource;
  content: SendContent;
  onClose: () => void;
  /** The other path: the offline share file instead of the online send. */
  onShareFile?: (() => void) | null;
}

const ALIAS_MAX = 40;

function agoText(seconds: number): string {
  const w = waitParts(seconds);
  return t(w.unit === "min" ? "fb.send.ago_min" : w.unit === "h" ? "fb.send.ago_h" : "fb.send.ago_d", { n: w.n });
}

function blockedText(o: ThreadOption, target: Target): string {
  switch (o.blocked) {
    case "link_expired":
      return fbErrorText({ code: "link_expired", data: target.until ? { until: target.until } : {} });
    case "closed_after_deadline":
      return t("fb.send.closed_after_deadline");
    case "peer_deleted":
      return t("fb.err.peer_deleted");
    case "kind_mismatch":
      return t("fb.send.kind_mismatch");
    default:
      return "";
  }
}

function optionTexts(o: ThreadOption, sourceName: string, now: number): { title: string; sub: string } {
  if (o.id === "current")
    return { title: o.n ? t("fb.send.opt_current_n", { n: o.n }) : t("fb.send.opt_current"), sub: t("fb.send.sub_current", { title: o.title || sourceName }) };
  if (o.id === "continue")
    return { title: t("fb.send.opt_continue"), sub: t("fb.send.sub_continue", { title: o.title, n: o.n ?? "", ago: o.sentAt ? agoText(now - o.sentAt) : "" }) };
  return { title: t("fb.send.opt_new"), sub: t("fb.send.sub_new") };
}

function Tile({ v, onRemove, drag }: { v: ReviewVersion; onRemove: () => void; drag: { start: () => void; over: (e: DragEvent) => void; drop: () => void } }) {
  const url = useFileUrl(v.src);
  return (
    <div className="qn-fbsend__tile" draggable data-fb-send-pic={v.id} onDragStart={drag.start} onDragOver={drag.over} onDrop={drag.drop}>
      {url && <img src={url} alt="" draggable={false} />}
      <button type="button" className="qn-fbsend__tile-x" title={t("fb.send.remove_pic")} onClick={onRemove}>
        ✕
      </button>
    </div>
  );
}

async function pathOf(src: string): Promise<string> {
  return isManagedRef(src) ? getMediaPath(src) : src;
}

export function SendDialog({ source, content, onClose, onShareFile }: SendDialogProps) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const now = useServerNow();
  const limits = limitsOf(snap.me);
  const targets = useMemo(() => sendTargets(snap.links, source.lastLinkId, now), [snap.links, source.lastLinkId, now]);
  const [linkId, setLinkId] = useState<number | null>(null);
  const target = targets.find((x) => x.link_id === linkId) ?? targets[0] ?? null;
  const session: ReviewSession | null = content.kind === "session" ? content.session : null;
  const hasBoth = content.kind === "session" && content.video !== null && content.images.length > 0;
  const [what, setWhat] = useState<"video" | "images">(content.kind === "session" && !content.video ? "images" : "video");
  const [preset, setPreset] = useState<PresetId>("standard");
  const [optionId, setOptionId] = useState<OptionId | null>(null);
  const [title, setTitle] = useState(source.name.trim());
  const [layout, setLayout] = useState(() => ({ order: session?.fbLayout?.order ?? [], off: session?.fbLayout?.off ?? [] }));
  const [facts, setFacts] = useState<Map<string, Fact>>(new Map());
  const [probe, setProbe] = useState<{ w: number; h: number; dur: number } | null>(null);
  const [busy, setBusy] = useState(false);
  const [shooting, setShooting] = useState<{ i: number; n: number } | null>(null);
  const [error, setError] = useState("");
  const [notice, setNotice] = useState<((ok: boolean) => void) | null>(null);
  const [renaming, setRenaming] = useState<{ id: number; text: string } | null>(null);
  const dragged = useRef<string | null>(null);

  const kind = kindOf(content, what);
  const options = useMemo(() => (target ? threadOptions(target, kind, source.threadId, snap.inbox?.threads ?? []) : []), [target, kind, source.threadId, snap.inbox]);
  const option = options.find((o) => o.id === optionId && o.blocked === null) ?? preferredOption(options);
  const images = content.kind === "session" ? content.images : [];
  const order = pictureOrder(
    images.map((v) => v.id),
    layout,
  );
  const pictures = order.map((id) => images.find((v) => v.id === id)!).filter(Boolean);
  const removed = images.length - pictures.length;
  const frames = useMemo(() => (content.kind === "canvas" ? content.planFor(limits) : null), [content]); // eslint-disable-line react-hooks/exhaustive-deps

  // The links as the service has them now; the file facts and the video's size once.
  useEffect(() => {
    void fb.links();
  }, [fb]);
  useEffect(() => {
    if (content.kind !== "session") return;
    let live = true;
    const versions = [...(content.video ? [content.video] : []), ...content.images];
    void (async () => {
      const paths = await Promise.all(versions.map((v) => pathOf(v.src).catch(() => v.src)));
      const found = factsOf(paths, await fb.fileInfo(paths).catch(() => []));
      const next = new Map<string, Fact>(versions.map((v, i) => [v.id, found[i]!]));
      if (live) setFacts(next);
      if (content.video) {
        const info = await mediaApi.probe(paths[0]!).catch(() => null);
        if (live) setProbe({ w: info?.width ?? 0, h: info?.height ?? 0, dur: info?.duration ?? 0 });
      }
    })();
    return () => {
      live = false;
    };
  }, [fb, content]);

  // High without its own limit falls back to standard.
  useEffect(() => {
    if (preset === "high" && presetLimit(limits, "high") === undefined) setPreset("standard");
  }, [preset, limits]);

  const view = dialogState({ content, what, preset, limits, target, option, title, pictures, facts, probe, frames, busy });

  function saveLayout(next: { order: string[]; off: string[] }): void {
    setLayout(next);
    if (session) fb.patchSession(session.id, { fbLayout: next });
  }

  const drag = (id: string) => ({
    start: () => {
      dragged.current = id;
    },
    over: (e: DragEvent) => e.preventDefault(),
    drop: () => {
      const from = dragged.current;
      dragged.current = null;
      if (!from || from === id) return;
      const list = pictureOrder(
        images.map((v) => v.id),
        { order: layout.order, off: [] },
      ).filter((x) => x !== from);
      list.splice(list.indexOf(id), 0, from);
      saveLayout({ order: list, off: layout.off });
    },
  });

  const deps: SendDeps = {
    noticeNeeded: () => fb.noticeNeeded(),
    showNotice: () => new Promise<boolean>((resolve) => setNotice(() => resolve)),
    noticeSeen: () => fb.noticeSeen(),
    fileInfo: async (paths) => factsOf(paths, await fb.fileInfo(paths)),
    probe: async (path) => {
      const info = await mediaApi.probe(path);
      return { w: info.width, h: info.height, dur: info.duration ?? 0 };
    },
    shrinkImage: async (path) => {
      const got = (await fb.shrinkImage(path)) as Record<string, unknown>;
      return { path: String(got.path ?? ""), size: Number(got.size ?? 0) };
    },
    pathOf,
    sendVersion: async (req) => {
      if (fb.snapshot().state !== "on") await fb.ensureOn();
      return fb.sendVersion(req as unknown as Record<string, unknown>);
    },
    sessions: fb.sessions,
    ownSession: (key, name, unitId) => void fb.ownSession(key, name, unitId),
    rememberLink: (src, id) => {
      if (src.kind === "session") fb.patchSession(src.id, { fbLinkId: id });
      else if (content.kind !== "session") content.rememberLink?.(id);
    },
    log: (name, detail, ok) => logAction("review", "cmd", name, detail, ok),
    progress: (i, n) => setShooting({ i, n }),
  };

  async function go(): Promise<void> {
    if (!view.enabled || !target || !option) return;
    setBusy(true);
    setError("");
    const outcome = await runSend(deps, { source, content, target, option, title, preset, what, pictures, limits });
    setBusy(false);
    setShooting(null);
    if (outcome.ok) onClose();
    else if ("error" in outcome) setError(sendErrorText(outcome.error as SendError));
  }

  async function saveAlias(id: number, text: string): Promise<void> {
    setRenaming(null);
    const alias = [...text.trim()].slice(0, ALIAS_MAX).join("");
    try {
      await fb.setLinkAlias(id, alias || null);
      logAction("review", "cmd", "fb.link.alias", null, true);
    } catch (e) {
      logAction("review", "cmd", "fb.link.alias", null, false);
      setError(fbErrorText(reviewError(e)));
    }
  }

  const openSettings = () => window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: { cat: "feedback" } }));
  const mode = targetMode(targets);
  const high = presetLimit(limits, "high");
  const highKeep = (() => {
    const raw = typeof snap.me === "object" && snap.me !== null ? ((snap.me as Record<string, unknown>).limits as Record<string, unknown> | undefined) : undefined;
    return typeof raw?.keep_days_high === "number" && raw.keep_days_high > 0 ? raw.keep_days_high : null;
  })();
  const terms = termsText(snap.me);

  return (
    <Modal
      title={t("fb.send.title")}
      subtitle={source.name}
      width={760}
      onClose={() => !busy && onClose()}
      attrs={{ "data-fb-send-dialog": source.key }}
      footer={
        <>
          <span className="qn-fbsend__estimate">{shooting ? t("fb.send.shooting", shooting) : view.estimate}</span>
          <button type="button" className="qn-btn" disabled={busy} onClick={onClose}>
            {t("fb.send.cancel")}
          </button>
          <button type="button" className="qn-btn qn-btn--main" data-fb-send-go disabled={!view.enabled} onClick={() => void go()}>
            {busy ? t("fb.send.busy") : t("fb.send.go")}
          </button>
        </>
      }
    >
      {onShareFile && (
        <div className="qn-fbsend__paths">
          <span className="qn-fbsend__path qn-fbsend__path--on">{t("fb.send.online")}</span>
          <button type="button" className="qn-fbsend__path" onClick={onShareFile}>
            {t("fb.send.file_path")} · {t("fb.send.file_go")}
          </button>
        </div>
      )}
      <section className="qn-fbsend__section">
        <h3>{t("fb.send.to")}</h3>
        {mode === "none" ? (
          <p className="qn-fbsend__hint">
            {t("fb.send.add_first")}{" "}
            <button type="button" className="qn-fbsend__linkbtn" onClick={openSettings}>
              {t("fb.send.settings_link")}
            </button>
          </p>
        ) : (
          <div className="qn-fbsend__chips">
            {targets.map((x) =>
              renaming?.id === x.link_id ? (
                <input
                  key={x.link_id}
                  className="qn-fbsend__alias"
                  autoFocus
                  maxLength={ALIAS_MAX}
                  value={renaming.text}
                  onChange={(e) => setRenaming({ id: x.link_id, text: e.target.value })}
                  onKeyDown={(e) => {
                    e.stopPropagation();
                    if (e.key === "Enter") void saveAlias(x.link_id, renaming.text);
                    if (e.key === "Escape") setRenaming(null);
                  }}
                  onBlur={() => void saveAlias(x.link_id, renaming.text)}
                />
              ) : (
                <button
                  key={x.link_id}
                  type="button"
                  className={x.link_id === target?.link_id ? "qn-fbsend__chip qn-fbsend__chip--on" : "qn-fbsend__chip"}
                  data-fb-target={x.link_id}
                  title={t("fb.send.alias_tip")}
                  onClick={() => setLinkId(x.link_id)}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    setRenaming({ id: x.link_id, text: x.title });
                  }}
                >
                  {x.link_id === target?.link_id ? "✓ " : ""}
                  {x.title}
                  {x.expired && <span className="qn-fbsend__tag">{t("fb.send.expired_tag")}</span>}
                </button>
              ),
            )}
            <button type="button" className="qn-fbsend__chip qn-fbsend__chip--add" onClick={openSettings}>
              {t("fb.send.by_code")}
            </button>
          </div>
        )}
      </section>
      {target && (
        <section className="qn-fbsend__section">
          <h3>{t("fb.send.work")}</h3>
          <div className="qn-fbsend__cards">
            {options.map((o) => {
              const texts = optionTexts(o, source.name, now);
              const on = option?.id === o.id;
              return (
                <button
                  key={o.id}
                  type="button"
                  className={on ? "qn-fbsend__card qn-fbsend__card--on" : "qn-fbsend__card"}
                  data-fb-thread-option={o.id}
                  disabled={o.blocked !== null}
                  aria-pressed={on}
                  onClick={() => setOptionId(o.id)}
                >
                  <span className="qn-fbsend__card-title">{texts.title}</span>
                  <span className="qn-fbsend__card-sub">{o.blocked ? blockedText(o, target) : texts.sub}</span>
                </button>
              );
            })}
          </div>
        </section>
      )}
      {option?.id === "new" && (
        <section className="qn-fbsend__section">
          <h3>{t("fb.send.name")}</h3>
          <input
            className="qn-fbsend__title"
            data-fb-thread-title
            maxLength={100}
            value={title}
            placeholder={t("fb.send.title_placeholder")}
            onChange={(e) => setTitle(e.target.value)}
          />
        </section>
      )}
      {hasBoth && (
        <section className="qn-fbsend__section">
          <h3>{t("fb.send.what")}</h3>
          <div className="qn-fbsend__chips">
            <button type="button" className={what === "video" ? "qn-fbsend__chip qn-fbsend__chip--on" : "qn-fbsend__chip"} data-fb-send-what="video" onClick={() => setWhat("video")}>
              {t("fb.send.what_video")}
            </button>
            <button type="button" className={what === "images" ? "qn-fbsend__chip qn-fbsend__chip--on" : "qn-fbsend__chip"} data-fb-send-what="images" onClick={() => setWhat("images")}>
              {t("fb.send.what_images", { n: content.kind === "session" ? content.images.length : 0 })}
            </button>
          </div>
        </section>
      )}
      <section className="qn-fbsend__section">
        <h3>{t("fb.send.goes")}</h3>
        {content.kind === "montage" && <p>{t("fb.send.montage_info", { w: content.w, h: content.h, dur: durText(content.dur) })}</p>}
        {content.kind === "session" && view.kind === "video" && content.video && (
          <p className="qn-fbsend__file">
            {content.video.name || content.video.src.split(/[\\/]/).pop()}
            {facts.get(content.video.id) && ` · ${mbText(facts.get(content.video.id)!.size)} МБ`}
          </p>
        )}
        {content.kind === "session" && view.kind !== "video" && (
          <>
            <div className="qn-fbsend__grid">
              {pictures.map((v) => (
                <Tile key={v.id} v={v} drag={drag(v.id)} onRemove={() => saveLayout({ order: layout.order, off: [...layout.off, v.id] })} />
              ))}
            </div>
            <p className="qn-fbsend__hint">
              {t("fb.send.grid_hint")}
              {removed > 0 && (
                <>
                  {" · "}
                  <button type="button" className="qn-fbsend__linkbtn" onClick={() => saveLayout({ order: layout.order, off: [] })}>
                    {t("fb.send.restore", { n: removed })}
                  </button>
                </>
              )}
            </p>
          </>
        )}
        {content.kind === "canvas" && <p>{view.estimate}</p>}
      </section>
      {view.kind === "video" && (
        <section className="qn-fbsend__section">
          <h3>{t("fb.send.quality")}</h3>
          <div className="qn-fbsend__cards">
            {view.presets.map((p) => (
              <button
                key={p.id}
                type="button"
                className={preset === p.id ? "qn-fbsend__card qn-fbsend__card--on" : "qn-fbsend__card"}
                data-fb-preset={p.id}
                aria-pressed={preset === p.id}
                disabled={!p.available}
                onClick={() => setPreset(p.id)}
              >
                <span className="qn-fbsend__card-title">{p.id === "standard" ? t("fb.send.p_standard") : t("fb.send.p_high")}</span>
                <span className="qn-fbsend__card-sub">{p.id === "standard" ? t("fb.send.p_standard_d") : t("fb.send.p_high_d")}</span>
                {p.text && <span className="qn-fbsend__card-size">{p.text}</span>}
              </button>
            ))}
          </div>
          {high === undefined && <p className="qn-fbsend__hint">{t("fb.send.high_off")}</p>}
          {preset === "high" && highKeep !== null && <p className="qn-fbsend__hint">{t("fb.send.high_keep", { days: highKeep })}</p>}
        </section>
      )}
      {(view.notes.length > 0 || terms) && (
        <section className="qn-fbsend__notes">
          {view.notes.map((n) => (
            <p key={n}>{n}</p>
          ))}
          {terms && <p>{terms}</p>}
        </section>
      )}
      {(view.blocker || (view.plan && !view.plan.ok)) && (
        <p className="qn-fbsend__error" data-fb-send-blocked>
          {view.blocker || (view.plan && !view.plan.ok ? sendErrorText({ code: "plan:refused", refusal: view.plan.refused }) : "")}
        </p>
      )}
      {error && (
        <p className="qn-fbsend__error" data-fb-send-error>
          {error}
        </p>
      )}
      {notice && (
        <Modal
          title={t("fb.send.notice_title")}
          width={440}
          onClose={() => {
            notice(false);
            setNotice(null);
          }}
          attrs={{ "data-fb-first-notice": "" }}
          footer={
            <button
              type="button"
              className="qn-btn qn-btn--main"
              data-fb-notice-ok
              onClick={() => {
                notice(true);
                setNotice(null);
              }}
            >
              {t("fb.send.notice_ok")}
            </button>
          }
        >
          <p>{t("fb.send.notice_body")}</p>
          {terms && <p>{terms}</p>}
        </Modal>
      )}
    </Modal>
  );
}
