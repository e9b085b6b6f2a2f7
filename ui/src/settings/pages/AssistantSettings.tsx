// The assistant's settings component on its three pages: the assistant's
// manner, self-continuation, the card's memory, the inference server and the
// local engine's idle and context choices; the speech-to-text server; and
// the Blender bridge: the connection to the QN Bridge add-on, the add-on
// file beside the program, the trust levels it enforces, and Blender MCP.
import { useEffect, useState } from "react";
import { appVersion } from "../../core/app";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { assistantServerApi, mcpApi, type GpuInfo } from "../../core/native/assistantTools";
import { engineCheckPath, engineSetPath, engineStatus, engineStep, EngineSteps, engineStop, LLAMA_ARCHIVE, LLAMA_EXE, MODELS, recommendedLocal, type EngineStatus } from "../../assistant";
import { fileDialogApi, programFilter } from "../../core/native/projects";
import { blenderApi, type AddonSource } from "../../core/native/blender";
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import { Section, type SectionProps } from "./GeneralSections";
import { useSettingsHost } from "./host";
import { AssistantModels } from "./AssistantModels";
import { BIG_CARD_MB, CTX_CHOICES, ctxLabel, ctxOf, DEFAULT_LLM_SERVER, findServer, gigabytes, IDLE_CHOICES, idleOf, TONES, toneOf } from "./assistantModel";
import {
  bridgeSettings,
  clampPort,
  connectBridge,
  isTrustLevel,
  lastSegment,
  TRUST_LEVELS,
  versionLower,
  type BridgeInfo,
  type BridgeState,
} from "./blenderModel";

const TRUST_COLOURS: Readonly<Record<string, string>> = { inspect: "var(--qs-success, #3a9a5b)", normal: "inherit", full: "var(--qs-accent, #d0742c)" };

type Patch = (fn: (assistant: Rec) => Rec) => void;

function patcher(onData: SectionProps["onData"]): Patch {
  return (fn) =>
    onData((doc: KestrixDocument) => {
      const d = doc as unknown as Rec;
      const assistant = (d.assistant && typeof d.assistant === "object" ? d.assistant : {}) as Rec;
      return { ...d, assistant: fn(assistant) } as unknown as KestrixDocument;
    });
}

// The document's assistant object, where the bridge and MCP choices live.
const useDocAssistant = (): unknown => (useSettingsHost()?.doc as unknown as Rec | undefined)?.assistant;

const sub = (assistant: Rec, key: string): Rec => ((assistant[key] && typeof assistant[key] === "object" ? assistant[key] : {}) as Rec);

function trustLabel(trust: string | undefined): string {
  if (isTrustLevel(trust)) return t(`br.t.${trust}`);
  return trust ? trust : t("br.trust_unknown");
}

function Connected({ info }: { info: BridgeInfo }) {
  const trust = typeof info.trust === "string" ? info.trust : "";
  return (
    <div className="qs-subbox" data-br-info>
      <p className="qs-line">
        <span data-br-blender>
          {t("br.blender")} {info.blender_version ?? ""} {t("br.addon_installed")} {info.addon_version ?? ""}
        </span>
      </p>
      <p className="qs-line">
        <span data-br-file>
          {t("br.file")} {info.blend_file ? lastSegment(info.blend_file) : t("br.not_saved")}
        </span>
      </p>
      <p className="qs-line">
        <span>
          {t("br.trust")}{" "}
          <b data-br-trust={trust} style={{ color: TRUST_COLOURS[trust] ?? "inherit" }}>
            {trustLabel(trust)}
          </b>
          {isTrustLevel(trust) ? ` — ${t(`br.t.${trust}.can`)}; ${t(`br.t.${trust}.cannot`)}` : t("br.trust_elsewhere")}
        </span>
      </p>
      {info.journal && (
        <p className="qs-line">
          <span>
            {t("br.journal")} {info.journal}
          </span>
        </p>
      )}
      {Array.isArray(info.caps_missing) && info.caps_missing.length > 0 && (
        <p className="qs-line">
          <span data-br-caps-missing>
            {t("br.caps_missing")} {info.caps_missing.join(", ")}
          </span>
        </p>
      )}
    </div>
  );
}

function AddonFile({ source, installed }: { source: AddonSource; installed: string | undefined }) {
  const [note, setNote] = useState("");
  const reveal = () =>
    void openerApi.revealItemInDir(source.path).catch(() => {
      const parent = source.path.replace(/[\\/][^\\/]*$/, "");
      return openerApi.openPath(parent).catch((e: unknown) => setNote(String(e)));
    });
  const newer = installed !== undefined && source.version !== null && versionLower(installed, source.version);
  return (
    <div className="qs-subbox" data-br-addon={source.version ?? ""}>
      <div className="qs-tool__title">
        {t("br.addon")} {source.version ?? ""}
        {installed !== undefined && t("br.addon_installed_version", { v0: installed })}
      </div>
      {newer && <p className="qs-section__hint" data-br-addon-newer>{t("br.addon_newer")}</p>}
      <div className="qs-row-btns">
        <button type="button" className="qs-btn" onClick={reveal} data-br-reveal>
          {t("br.reveal")}
        </button>
      </div>
      <p className="qs-section__hint">{t("br.first_install")}</p>
      {note && <p className="qs-danger">{note}</p>}
    </div>
  );
}

function McpPart({ url, on, patch }: { url: string; on: boolean; patch: Patch }) {
  const [line, setLine] = useState<{ ok: boolean; text: string } | null>(null);
  const [knocking, setKnocking] = useState(false);
  const setMcp = (change: Rec) => patch((a) => ({ ...a, mcp: { url, on, ...sub(a, "mcp"), ...change } }));
  const check = async () => {
    setKnocking(true);
    try {
      const got = await mcpApi.probe(url);
      if (got.ok) {
        const names = got.tools.map((x) => x.name);
        const server = got.server ? ` · ${got.server}` : "";
        setLine({ ok: true, text: `${t("br.mcp_ok")}${server}${t("br.mcp_tools", { v0: names.length })} ${names.length ? names.join(", ") : t("br.mcp_no_tools")}` });
      } else {
        setLine({ ok: false, text: t("br.mcp_fail", { v0: got.error }) });
      }
    } catch (e) {
      setLine({ ok: false, text: t("br.mcp_fail", { v0: String(e) }) });
    } finally {
      setKnocking(false);
    }
  };
  return (
    <div className="qs-subbox" data-br-mcp>
      <div className="qs-subbox__head">
        <span className="qs-tool__title">{t("br.mcp")}</span>
        <label className="qs-check">
          <input type="checkbox" checked={on} onChange={(e) => setMcp({ on: e.currentTarget.checked })} data-br-mcp-on />
          {t("br.mcp_on")}
        </label>
      </div>
      <p className="qs-section__hint">{t("br.mcp_intro")}</p>
      <div className="qs-row-btns">
        <input className="qs-input" value={url} placeholder="http://127.0.0.1:9876" onChange={(e) => setMcp({ url: e.currentTarget.value.slice(0, 200) })} data-br-mcp-url />
        <button type="button" className="qs-btn" disabled={knocking} onClick={() => void check()} data-br-mcp-check>
          {t("br.mcp_check")}
        </button>
      </div>
      {(knocking || line) && (
        <p className={line && !line.ok && !knocking ? "qs-danger" : "qs-line"} data-br-mcp-line>
          {knocking ? t("br.mcp_knocking") : line?.text}
        </p>
      )}
    </div>
  );
}

export function BridgeSection({ onData }: SectionProps) {
  const doc = useDocAssistant();
  const settings = bridgeSettings(doc);
  const patch = patcher(onData);
  const [state, setState] = useState<BridgeState>({ status: "off" });
  const [source, setSource] = useState<AddonSource | null>(null);
  const [portText, setPortText] = useState(String(settings.port));

  useEffect(() => {
    void blenderApi.addonSource().then(setSource, () => setSource(null));
  }, []);

  const setBridge = (change: Rec) => patch((a) => ({ ...a, bridge: { port: settings.port, ...sub(a, "bridge"), ...change } }));
  const typePort = (text: string) => {
    setPortText(text);
    setBridge({ port: clampPort(text) });
  };
  const connect = async () => {
    const port = clampPort(portText);
    setPortText(String(port));
    setBridge({ on: true, port });
    setState({ status: "busy" });
    const deps = { call: blenderApi.bridgeCall, addonSource: () => (source ? Promise.resolve(source) : blenderApi.addonSource()), appVersion };
    setState(await connectBridge(port, deps, t("br.refused")));
  };
  const disconnect = () => {
    setBridge({ on: false });
    setState({ status: "off" });
  };

  const label = state.status === "ok" ? t("br.state.ok") : state.status === "busy" ? t("br.state.busy") : t("br.state.off");
  const installed = state.status === "ok" && typeof state.info.addon_version === "string" ? state.info.addon_version : undefined;
  const current = state.status === "ok" ? state.info.trust : undefined;
  return (
    <Section id="bridge" title={t("br.title")}>
      <p className="qs-line">
        <span data-br-state={state.status}>{label}</span>
      </p>
      <p className="qs-section__hint">{t("br.intro")}</p>
      <div className="qs-row-btns">
        <label className="qs-field">
          {t("br.port")}
          <input className="qs-input" type="number" min={0} max={65535} value={portText} onChange={(e) => typePort(e.currentTarget.value)} data-br-port />
        </label>
        {state.status === "ok" ? (
          <button type="button" className="qs-btn" onClick={disconnect} data-br-disconnect>
            {t("br.disconnect")}
          </button>
        ) : (
          <button type="button" className="qs-btn qs-btn--accent" disabled={state.status === "busy"} onClick={() => void connect()} data-br-connect>
            {t("br.connect")}
          </button>
        )}
      </div>
      {state.status === "ok" && <Connected info={state.info} />}
      {source && <AddonFile source={source} installed={installed} />}
      <div className="qs-subbox" data-br-levels>
        <div className="qs-tool__title">{t("br.levels")}</div>
        <ul className="qs-steps">
          {TRUST_LEVELS.map((level) => (
            <li key={level} data-br-level={level} aria-current={level === current ? "true" : undefined} style={level === current ? { fontWeight: 600 } : undefined}>
              <span style={{ color: TRUST_COLOURS[level] }}>{t(`br.t.${level}`)}</span>: {t(`br.t.${level}.can`)}; {t(`br.t.${level}.cannot`)}
            </li>
          ))}
        </ul>
      </div>
      {state.status === "err" && (
        <p className="qs-danger" data-br-error={state.kind}>
          {state.error}
        </p>
      )}
      <McpPart url={settings.mcpUrl} on={settings.mcpOn} patch={patch} />
    </Section>
  );
}

const patchSettings = (onData: SectionProps["onData"], patch: Rec) =>
  onData((doc: KestrixDocument) => ({ ...doc, settings: { ...doc.settings, ...patch } }));

// The card is asked once while the interface runs; a failure counts as 0 MB.
let gpuOnce: Promise<GpuInfo> | null = null;
const gpuInfo = (): Promise<GpuInfo> => (gpuOnce ??= assistantServerApi.gpuInfo().catch(() => ({ vram_mb: 0, name: "", source: "" })));

function useGpu(): GpuInfo | null {
  const [gpu, setGpu] = useState<GpuInfo | null>(null);
  useEffect(() => {
    let live = true;
    void gpuInfo().then((g) => live && setGpu(g));
    return () => {
      live = false;
    };
  }, []);
  return gpu;
}

function VramLine({ gpu }: { gpu: GpuInfo | null }) {
  if (!gpu) return <p className="qs-line" data-as-vram="asking">{t("as.vram.asking")}</p>;
  const recommended = MODELS.find((m) => m.id === recommendedLocal(gpu.vram_mb));
  return (
    <div data-as-vram={gpu.vram_mb}>
      {gpu.vram_mb > 0 ? (
        <p className="qs-line">
          {t("as.vram")} {gigabytes(gpu.vram_mb)} GB · {gpu.name} {t("as.vram.by")} {gpu.source})
        </p>
      ) : (
        <p className="qs-line">
          {t("as.vram.unknown")} {t("as.vram.small_pick")}
        </p>
      )}
      <p className="qs-section__hint">{gpu.vram_mb >= BIG_CARD_MB ? t("as.vram.big") : t("as.vram.small")}</p>
      {recommended && (
        <p className="qs-line" data-as-recommended={recommended.id}>
          {recommended.label} — {t("as.recommended")}
        </p>
      )}
    </div>
  );
}

function ServerRow({ settings, onData }: SectionProps) {
  const stored = typeof settings.llmServer === "string" ? settings.llmServer : "";
  const [line, setLine] = useState<{ ok: boolean; text: string } | null>(null);
  const [knocking, setKnocking] = useState(false);
  const shown = (ok: boolean, models: string[], error: string) =>
    setLine(ok ? { ok, text: t("as.answers", { v0: models.length ? models.join(", ") : t("as.empty_list") }) } : { ok, text: t("as.no_answer", { v0: error }) });
  const knock = async (work: () => Promise<void>) => {
    setKnocking(true);
    try {
      await work();
    } finally {
      setKnocking(false);
    }
  };
  const check = () =>
    knock(async () => {
      const got = await assistantServerApi.llmProbe(stored.trim() || DEFAULT_LLM_SERVER).catch((e: unknown) => ({ ok: false, models: [], error: String(e) }));
      shown(got.ok, got.models, got.error);
    });
  const find = () =>
    knock(async () => {
      const found = await findServer(assistantServerApi.llmProbe);
      if (!found) return setLine({ ok: false, text: t("as.no_answer", { v0: t("as.find.none") }) });
      patchSettings(onData, { llmServer: found.url });
      shown(true, found.result.models, "");
    });
  return (
    <div className="qs-subbox" data-as-server>
      <div className="qs-tool__title">{t("as.server")}</div>
      <div className="qs-row-btns">
        <input className="qs-input" value={stored} placeholder={DEFAULT_LLM_SERVER} onChange={(e) => patchSettings(onData, { llmServer: e.currentTarget.value || null })} data-as-server-url />
        <button type="button" className="qs-btn" disabled={knocking} onClick={() => void check()} data-as-check>
          {t("as.check")}
        </button>
        <button type="button" className="qs-btn" disabled={knocking} title={t("as.find.tip")} onClick={() => void find()} data-as-find>
          {t("as.find")}
        </button>
      </div>
      {(knocking || line) && (
        <p className={!knocking && line && !line.ok ? "qs-danger" : "qs-line"} data-as-server-line={knocking ? "busy" : line?.ok ? "ok" : "fail"}>
          {knocking ? t("as.knocking") : line?.text}
        </p>
      )}
    </div>
  );
}

function EngineRows({ settings, onData }: SectionProps) {
  const [status, setStatus] = useState<EngineStatus | null>(null);
  const [pickNote, setPickNote] = useState("");
  const path = typeof settings.llamaPath === "string" && settings.llamaPath !== "" ? settings.llamaPath : null;
  const idle = idleOf(settings.llamaIdleMin);
  const ctx = ctxOf(settings.llamaCtx);
  const read = () => void engineStatus().then(setStatus);
  useEffect(read, []);
  const send = async (patch: { llamaPath?: string | null; llamaIdleMin?: number; llamaCtx?: number }) => {
    patchSettings(onData, patch);
    const nextPath = patch.llamaPath !== undefined ? patch.llamaPath : path;
    await engineSetPath(nextPath, patch.llamaIdleMin ?? idle, patch.llamaCtx ?? ctx).catch(() => undefined);
    read();
  };
  const pick = async () => {
    setPickNote("");
    const chosen = await fileDialogApi
      .pickOpenFile(programFilter(LLAMA_EXE), t("eng.pick.title", { v0: LLAMA_EXE }))
      .catch(() => null);
    if (!chosen) return;
    const check = await engineCheckPath(chosen);
    if (!check.exe) return setPickNote(check.error || t("eng.not_engine"));
    await send({ llamaPath: check.exe });
  };
  const state = status?.running ? (status.ours ? t("as.own.ours") : t("as.own.theirs")) : t("as.own.off");
  return (
    <div className="qs-subbox" data-as-engine>
      <div className="qs-subbox__head">
        <span className="qs-tool__title">{t("as.own")}</span>
        <span data-as-engine-state={status?.running ? (status.ours ? "ours" : "theirs") : "off"}>{state}</span>
        {status?.running && status.ours && (
          <button type="button" className="qs-btn" title={t("as.stop.tip")} onClick={() => void engineStop().then(setStatus)} data-as-stop>
            {t("as.stop")}
          </button>
        )}
      </div>
      <div className="qs-row-btns">
        <button type="button" className="qs-btn" onClick={() => void pick()} data-as-pick>
          {path ? t("eng.pick.other") : t("eng.pick", { v0: LLAMA_EXE })}
        </button>
        {path && (
          <button type="button" className="qs-btn" onClick={() => void send({ llamaPath: null })} data-as-forget>
            {t("eng.forget")}
          </button>
        )}
      </div>
      {pickNote && <p className="qs-danger" data-as-pick-error>{pickNote}</p>}
      {path && (
        <p className="qs-tool__detail" data-as-path>
          {t("eng.path")} {path}
        </p>
      )}
      {!path && status?.exe && (
        <p className="qs-tool__detail" data-as-found>
          {t("eng.found")} {status.exe}
        </p>
      )}
      {status?.plan && (
        <p className="qs-line" data-as-plan>
          {t("as.plan")} <code>{status.plan}</code>
        </p>
      )}
      <p className="qs-line">{t("as.idle")}</p>
      <div className="qs-choice" role="group" data-as-idle={idle}>
        {IDLE_CHOICES.map((v) => (
          <button key={v} type="button" className="qs-choice__btn" aria-pressed={v === idle} onClick={() => void send({ llamaIdleMin: v })}>
            {v === 0 ? t("as.idle.never") : t("as.idle.min", { v0: v })}
          </button>
        ))}
      </div>
      <p className="qs-section__hint">{idle === 0 ? t("as.idle.note_never") : t("as.idle.note", { v0: idle })}</p>
      <p className="qs-line">{t("as.ctx")}</p>
      <div className="qs-choice" role="group" data-as-ctx={ctx}>
        {CTX_CHOICES.map((v) => (
          <button key={v} type="button" className="qs-choice__btn" aria-pressed={v === ctx} onClick={() => void send({ llamaCtx: v })}>
            {v === 0 ? t("as.ctx.auto") : ctxLabel(v)}
          </button>
        ))}
      </div>
      <p className="qs-section__hint">
        {ctx === 0 ? t("as.ctx.note_auto") : t("as.ctx.note", { v0: ctx })}
        {ctx !== 0 && status?.running ? t("as.ctx.later") : ""}
      </p>
      {!path && (
        <>
          <EngineSteps step={engineStep(!!status?.exe, !!status?.running)} />
          <p className="qs-section__hint">
            {t("as.steps.pattern")} <code>{LLAMA_ARCHIVE}</code>
          </p>
        </>
      )}
    </div>
  );
}

export function AssistantSection({ settings, onChange, onData }: SectionProps) {
  const tone = toneOf(settings.assistantTone);
  const gpu = useGpu();
  const assistant = useDocAssistant();
  return (
    <Section id="assistant" title={t("ai.name")}>
      <p className="qs-section__hint">{t("as.intro")}</p>
      <p className="qs-line">{t("as.tone")}</p>
      <div className="qs-choice" role="group" data-as-tone={tone}>
        {TONES.map((v) => (
          <button key={v} type="button" className="qs-choice__btn" aria-pressed={v === tone} onClick={() => patchSettings(onData, { assistantTone: v })}>
            {t(`as.tone.${v}`)}
          </button>
        ))}
      </div>
      <p className="qs-section__hint">{t(`as.tone.${tone}.note`)}</p>
      <label className="qs-check">
        <input type="checkbox" checked={settings.assistantSelfRun === true} onChange={(e) => patchSettings(onData, { assistantSelfRun: e.currentTarget.checked })} data-as-selfrun />
        {t("as.selfrun")}
      </label>
      <p className="qs-section__hint">{t("as.selfrun.note")}</p>
      <VramLine gpu={gpu} />
      <AssistantModels settings={settings} onData={onData} assistant={assistant} vramMb={gpu?.vram_mb ?? 0} />
      <ServerRow settings={settings} onChange={onChange} onData={onData} />
      <EngineRows settings={settings} onChange={onChange} onData={onData} />
    </Section>
  );
}

export function VoiceSection({ settings, onData }: SectionProps) {
  const stored = typeof settings.sttServer === "string" ? settings.sttServer : "";
  const [line, setLine] = useState<{ ok: boolean; text: string } | null>(null);
  const [knocking, setKnocking] = useState(false);
  const check = async () => {
    setKnocking(true);
    try {
      const ok = await assistantServerApi.sttProbe(stored.trim());
      setLine(ok ? { ok, text: t("vo.answers") } : { ok, text: t("vo.silent") });
    } catch (e) {
      setLine({ ok: false, text: String(e) });
    } finally {
      setKnocking(false);
    }
  };
  return (
    <Section id="voice" title={t("vo.title")}>
      <p className="qs-section__hint">{t("vo.intro")}</p>
      <div className="qs-tool__title">{t("vo.stt")}</div>
      <p className="qs-section__hint">{t("vo.stt.note")}</p>
      <div className="qs-row-btns">
        <input className="qs-input" value={stored} placeholder={t("vo.placeholder")} onChange={(e) => patchSettings(onData, { sttServer: e.currentTarget.value || null })} data-vo-url />
        <button type="button" className="qs-btn" disabled={knocking || stored.trim() === ""} onClick={() => void check()} data-vo-check>
          {t("as.check")}
        </button>
        <button type="button" className="qs-btn" onClick={() => (patchSettings(onData, { sttServer: null }), setLine(null))} data-vo-clear>
          {t("vo.clear")}
        </button>
      </div>
      {(knocking || line) && (
        <p className={!knocking && line && !line.ok ? "qs-danger" : "qs-line"} data-vo-line={knocking ? "busy" : line?.ok ? "ok" : "fail"}>
          {knocking ? t("as.knocking") : line?.text}
        </p>
      )}
    </Section>
  );
}
