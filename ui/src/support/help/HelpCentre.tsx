// The help centre: a full-width overlay below the title bar with the guide
// chips and the table of contents on the left and a guide or the release
// history on the right. While shown it owns the keyboard.
import { useEffect, useRef, useState } from "react";
import { appVersion } from "../../core/app";
import type { Area } from "../../core/model/types";
import { t, useLanguage } from "../../core/texts";
import { AreaIcon, TITLEBAR_HEIGHT, useTitleBarHidden } from "../../frame";
import { useKeyCapture } from "../keyCapture";
import { builtInReleases } from "../releases/changelog";
import { fetchReleases } from "../releases/fetchReleases";
import { ReleaseList, type ShownRelease } from "../releases/ReleaseList";
import { GuideBlock } from "./Blocks";
import { GUIDES, helpGuide, type Guide } from "./guides";
import { helpClose, helpOpen, useHelpPage } from "./helpState";
import { scrollToAnchor } from "./scrollTo";
import "./HelpCentre.css";

const guideName = (g: Guide): string => (g.name === "3D" ? "3D" : t(g.name));

interface TocEntry {
  id: string;
  label: string;
  sub: boolean;
}

function tocOf(g: Guide): TocEntry[] {
  const out: TocEntry[] = [];
  for (const s of g.sections) {
    out.push({ id: s.id, label: t(s.nav ?? s.title), sub: s.sub === true });
    for (const b of s.blocks) if (b.type === "h3" && b.id && b.nav) out.push({ id: b.id, label: t(b.nav), sub: true });
  }
  return out;
}

function kicker(g: Guide): string {
  if (g.future) return t("help.kicker.future");
  const counted = GUIDES.filter((x) => !x.future);
  return t("help.kicker", { v0: counted.indexOf(g) + 1, v1: counted.length });
}

function Nav({ page, guide, onJump }: { page: string; guide: Guide | null; onJump: (id: string) => void }) {
  const toc = guide ? tocOf(guide) : [];
  return (
    <nav className="qn-helpc__nav" data-help-nav="">
      <div className="qn-helpc__navlabel">{t("help.label")}</div>
      <button type="button" className={page === "whatsnew" ? "qn-helpc__news qn-helpc__news--on" : "qn-helpc__news"} data-help-chip="whatsnew" onClick={() => helpOpen("whatsnew")}>
        ★ {t("set.changes")}
      </button>
      <div className="qn-helpc__chips">
        {GUIDES.map((g) => {
          const cls = ["qn-helpc__chip", g.id === guide?.id ? "qn-helpc__chip--on" : "", g.future ? "qn-helpc__chip--future" : ""].filter(Boolean).join(" ");
          return (
            <button key={g.id} type="button" className={cls} data-help-chip={g.id} aria-pressed={g.id === guide?.id} onClick={() => helpOpen(g.id)}>
              <AreaIcon area={g.id as Area} /> {guideName(g)}
            </button>
          );
        })}
      </div>
      {guide && (
        <div className="qn-helpc__toc">
          {toc.length === 0 ? (
            <div className="qn-helpc__tocempty">{t("help.toc.empty")}</div>
          ) : (
            toc.map((e) => (
              <button key={e.id} type="button" className={e.sub ? "qn-helpc__tocitem qn-helpc__tocitem--sub" : "qn-helpc__tocitem"} data-help-toc={e.id} onClick={() => onJump(e.id)}>
                {e.label}
              </button>
            ))
          )}
        </div>
      )}
    </nav>
  );
}

function GuidePage({ guide }: { guide: Guide }) {
  return (
    <article className={guide.future ? "qn-helpc__guide qn-helpc__guide--future" : "qn-helpc__guide"} data-help-guide={guide.id}>
      <div className="qn-helpc__kicker" data-help-kicker="">
        {kicker(guide)}
      </div>
      <h1 className="qn-helpc__title">
        <AreaIcon area={guide.id as Area} size={28} /> {guideName(guide)}
      </h1>
      <p className="qn-helpc__lede">{t(guide.lede)}</p>
      {guide.intro.map((b, i) => (
        <GuideBlock key={`intro-${i}`} block={b} />
      ))}
      {guide.sections.map((s) => (
        <section key={s.id} className="qn-helpc__section">
          <h2 className="qn-helpc__h2" data-help-anchor={s.id} id={`help-${s.id}`}>
            <span className="qn-helpc__num">{s.num}</span> {t(s.title)}
          </h2>
          {s.blocks.map((b, i) => (
            <GuideBlock key={i} block={b} />
          ))}
        </section>
      ))}
      {guide.next && (
        <footer className="qn-helpc__next">
          <hr />
          <div className="qn-helpc__outro">{t(guide.outro ?? "help.next")}</div>
          <div className="qn-helpc__nextbtns">
            {guide.next.map((id) => {
              const g = helpGuide(id);
              return (
                <button key={id} type="button" className="qn-helpc__nextbtn" data-help-next={id} onClick={() => helpOpen(id)}>
                  <AreaIcon area={id as Area} /> {guideName(g)} <span aria-hidden="true">→</span>
                </button>
              );
            })}
          </div>
        </footer>
      )}
    </article>
  );
}

/** The built-in history at once; the service's, with only its first release open, once it answers. */
function ReleasePage() {
  const [fromService, setFromService] = useState<ShownRelease[] | null>(null);
  useEffect(() => {
    let live = true;
    void appVersion()
      .then((version) => fetchReleases("0.0.0", version))
      .then(
        (list) => live && list.length > 0 && setFromService(list),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, []);
  const builtIn = builtInReleases();
  return (
    <article className="qn-helpc__guide" data-help-releases={fromService ? "service" : "built-in"}>
      <div className="qn-helpc__kicker">{t("help.releases.kicker")}</div>
      <h1 className="qn-helpc__title">{t("set.changes")}</h1>
      {builtIn.length > 0 && <p className="qn-helpc__lede">{t("help.releases.sub")}</p>}
      <ReleaseList key={fromService ? "service" : "built-in"} releases={fromService ?? builtIn} empty={t("help.releases.empty")} />
    </article>
  );
}

export function HelpCentre() {
  useLanguage();
  const page = useHelpPage();
  const barHidden = useTitleBarHidden();
  const root = useRef<HTMLDivElement>(null);
  useKeyCapture(page !== null, helpClose);

  useEffect(() => {
    const el = root.current;
    if (!el) return;
    el.scrollTop = 0;
    el.focus({ preventScroll: true });
  }, [page]);

  if (page === null) return null;
  const top = barHidden ? "var(--qn-banner, 0px)" : `calc(${TITLEBAR_HEIGHT}px + var(--qn-banner, 0px))`;
  const guide = page === "whatsnew" ? null : helpGuide(page);
  const jump = (id: string) => {
    const el = root.current;
    const target = [...(el?.querySelectorAll<HTMLElement>("[data-help-anchor]") ?? [])].find((x) => x.dataset.helpAnchor === id);
    if (el && target) scrollToAnchor(el, target);
  };
  return (
    <div
      ref={root}
      className="qn-helpc"
      data-help-root={page}
      tabIndex={-1}
      style={{ top }}
    >
      <div className="qn-helpc__inner">
        <Nav page={page} guide={guide} onJump={jump} />
        <main className="qn-helpc__main">{guide ? <GuidePage key={guide.id} guide={guide} /> : <ReleasePage />}</main>
      </div>
      <button type="button" className="qn-helpc__close" title={t("help.close")} aria-label={t("help.close")} data-help-close="" style={{ top: `calc(${top} + 14px)` }} onClick={helpClose}>
        ✕
      </button>
    </div>
  );
}
