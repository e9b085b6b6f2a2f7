// The viewer that runs inside the offline share file, in any browser and
// without the program. Its source text is placed in the file, so it uses
// no outside names: only the globals the file defines (the "qn-data"
// block, the kits and window.qnT). Every text comes through window.qnT;
// text from the other side is only ever set as text or rebuilt through
// the same short allow-list the program uses for notes.
/* eslint-disable */
declare global {
  interface Window {
    qnT(key: string, values?: unknown[]): string;
  }
}

export function shareViewer(): void {
  const W = window as any;
  const T = (k: string, v?: unknown[]) => W.qnT(k, v) as string;
  const kit = W.qnShapeKit;
  const cursorKit = W.qnCursorKit;
  const videoKit = W.qnVideoKit;
  const fxKit = W.qnFxKit;
  const dataEl = document.getElementById("qn-data");
  const payload = JSON.parse((dataEl && dataEl.textContent) || "{}");
  const media: Record<string, string> = payload.media || {};
  const frames: any[] = Array.isArray(payload.frames) ? payload.frames : [{ id: "f0", title: payload.title, versions: payload.versions || [] }];
  const rec = payload.record && media.__record ? payload.record : null;
  const cursor: number[] | null = rec && Array.isArray(rec.cursor) && rec.cursor.length >= 4 ? rec.cursor : null;
  const playTrack: number[] | null = rec && videoKit && Array.isArray(rec.video) && rec.video.length >= 4 ? rec.video : null;
  const COLORS = ["#FF4D4D", "#FFC53D", "#4DD07A", "#4D9DFF", "#FFFFFF", "#111111"];
  const st: any = {
    frame: 0, version: Math.max(0, (frames[0].versions || []).length - 1), time: 0, selected: null, reply: false, tool: "cursor",
    color: COLORS[0], width: 4, dirty: false, author: payload.viewerAuthor || "", picked: {}, mode: "video", drag: null,
    grid: false, fullLook: "frame", hint: true, lookOn: true, detached: false, own: null, view: { z: 1, x: 0, y: 0 },
  };
  const switches: any[] | null = rec && fxKit && Array.isArray(rec.fx) ? rec.fx : null;

  const el = (tag: string, attrs?: Record<string, string>, kids?: Array<Node | string | null>): HTMLElement => {
    const e = document.createElement(tag);
    if (attrs) for (const k of Object.keys(attrs)) e.setAttribute(k, attrs[k]!);
    for (const c of kids || []) if (c !== null) e.appendChild(typeof c === "string" ? document.createTextNode(c) : c);
    return e;
  };
  const svgEl = (tag: string, attrs: Record<string, string | number>): SVGElement => {
    const e = document.createElementNS("http://www.w3.org/2000/svg", tag);
    for (const k of Object.keys(attrs)) e.setAttribute(k, String(attrs[k]));
    return e;
  };
  const button = (text: string, onClick: () => void, cls?: string, tip?: string): HTMLElement => {
    const b = el("button", { type: "button", class: "qn-btn" + (cls ? " " + cls : "") }, [text]);
    if (tip) b.title = tip;
    b.addEventListener("click", onClick);
    return b;
  };
  const mss = (s: number) => {
    const a = Math.max(0, Math.floor(s || 0));
    return Math.floor(a / 60) + ":" + String(a % 60).padStart(2, "0");
  };
  const plural = (n: number) => {
    const a = Math.abs(n) % 100;
    if (a >= 11 && a <= 14) return window.qnT("stu.n_many", [n]);
    if (a % 10 === 1) return window.qnT("stu.n_one", [n]);
    return a % 10 >= 2 && a % 10 <= 4 ? window.qnT("stu.n_few", [n]) : window.qnT("stu.n_many", [n]);
  };
  const newId = () => "x" + Math.random().toString(36).slice(2, 10).padEnd(8, "0") + Date.now().toString(36).slice(-4);

  // The note allow-list: a few formatting elements, links of safe schemes, text.
  const KEPT = ["B", "STRONG", "I", "EM", "U", "S", "A", "BR", "DIV", "P", "SPAN"];
  const DROPPED = ["SCRIPT", "STYLE", "TEMPLATE", "NOSCRIPT", "TITLE", "IFRAME", "OBJECT", "EMBED", "HEAD"];
  const safeHref = (raw: string | null) => {
    try {
      const u = new URL((raw || "").trim());
      return u.protocol === "http:" || u.protocol === "https:" || u.protocol === "mailto:" ? u.href : null;
    } catch (e) {
      return null;
    }
  };
  const rebuild = (from: Node, into: Node) => {
    from.childNodes.forEach((n) => {
      if (n.nodeType === 3) return void into.appendChild(document.createTextNode(n.nodeValue || ""));
      if (n.nodeType !== 1) return;
      const tag = (n as Element).tagName.toUpperCase();
      if (DROPPED.indexOf(tag) >= 0) return;
      if (KEPT.indexOf(tag) < 0) return void rebuild(n, into);
      if (tag === "A") {
        const href = safeHref((n as Element).getAttribute("href"));
        if (!href) return void rebuild(n, into);
        const a = el("a", { href, target: "_blank", rel: "noopener noreferrer" });
        rebuild(n, a);
        return void into.appendChild(a);
      }
      const e = document.createElement(tag.toLowerCase());
      if (tag !== "BR") rebuild(n, e);
      into.appendChild(e);
    });
  };
  const noteText = (html: string): HTMLElement => {
    const box = el("div", { class: "qn-note-text" });
    rebuild(new DOMParser().parseFromString(String(html || ""), "text/html").body, box);
    return box;
  };

  const frame = () => frames[st.frame] || frames[0];
  const versions = (): any[] => frame().versions || [];
  const version = () => versions()[st.version] || null;
  const notesOf = (v: any): any[] => (v && Array.isArray(v.comments) ? v.comments.slice().sort((a: any, b: any) => (a.t || 0) - (b.t || 0)) : []);
  const openCount = () => versions().reduce((n: number, v: any) => n + notesOf(v).filter((c: any) => c.status !== "done").length, 0);
  const allNotes = () => versions().reduce((n: number, v: any) => n + notesOf(v).length, 0);
  const isVideo = () => (version() || {}).kind === "video";
  // Still sessions of several works have an overview and a list grouped by work.
  const manyWorks = () => payload.mode === "static" && versions().length > 1;
  const versionName = (v: any, i: number) => v.name || (payload.mode === "static" ? window.qnT("stu.work_n", [v.n || i + 1]) : window.qnT("stu.version_n", [v.n || i + 1]));
  const pictureOf = (v: any): string => v.image || media["__img_" + v.id] || "";
  function openWork(i: number) {
    st.grid = false;
    st.version = i;
    st.selected = null;
    draw();
  }

  // A drawing on a video stands from just before its time until 1.5 s after.
  const shapeVisible = (s: any) => {
    if (!isVideo()) return true;
    if (st.mode === "review" && typeof s.recT === "number" && voice && s.recT > voice.currentTime) return false;
    const d = st.time - (s.t || 0);
    return d >= -0.04 && d <= 1.5;
  };

  const root = el("div", { class: "qn-root", "data-qn-share-viewer": "" });
  document.body.appendChild(root);
  const voice: HTMLAudioElement | null = rec ? (el("audio", { preload: "auto", class: "qn-voice" }) as HTMLAudioElement) : null;
  if (voice) {
    voice.src = media.__record!;
    document.body.appendChild(voice);
    voice.addEventListener("loadedmetadata", () => (learnLength(voice), drawBar(), drawLine()));
    voice.addEventListener("ended", () => ((st.detached = false), (st.mode = "video"), draw()));
    voice.addEventListener("error", () => {
      voiceFailed = true;
      draw();
    });
  }
  let voiceFailed = false;
  // A recorder's WebM often carries no length: one seek far past its end makes the browser find it.
  function learnLength(a: HTMLAudioElement) {
    if (Number.isFinite(a.duration) || !/^data:audio\/webm/i.test(media.__record || "")) return;
    const back = () => {
      a.removeEventListener("seeked", back);
      a.currentTime = 0;
      drawBar();
      drawLine();
    };
    a.addEventListener("seeked", back);
    a.currentTime = 1e101;
  }
  let mediaEl: HTMLVideoElement | HTMLImageElement | null = null;
  let mediaKey = "";
  const blobs: Record<string, string> = {};
  // The embedded copy decoded by hand: the page's policy lets no fetch run, not even of a data URL.
  const blobOf = (key: string): string | null => {
    if (blobs[key]) return blobs[key]!;
    const url = media[key];
    if (!url) return null;
    const comma = url.indexOf(",");
    const bin = atob(url.slice(comma + 1));
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    blobs[key] = URL.createObjectURL(new Blob([bytes], { type: url.slice(5, url.indexOf(";")) }));
    return blobs[key]!;
  };
  let warning = "";
  const fixedBefore: Record<string, boolean> = {};

  const header = el("div", { class: "qn-head" });
  const chips = el("div", { class: "qn-chips" });
  const toolbar = el("div", { class: "qn-tools" });
  const stage = el("div", { class: "qn-stage" });
  const bar = el("div", { class: "qn-walk" });
  const hintBox = el("div", { class: "qn-hint-box" });
  const lookBar = el("div", { class: "qn-lookbar" });
  const line = el("div", { class: "qn-line", "data-qn-line": "" });
  const lineTip = el("div", { class: "qn-line-tip" });
  const side = el("div", { class: "qn-side" });
  const toast = el("div", { class: "qn-toast", role: "status" });
  root.append(header, chips, hintBox, toolbar, el("div", { class: "qn-main" }, [el("div", { class: "qn-left" }, [stage, lookBar, bar, line]), side]), toast,
    el("div", { class: "qn-foot" }, [window.qnT("stu.footer", [payload.app || "", (payload.exportedAt || "").slice(0, 10)])]));

  const say = (text: string) => {
    toast.textContent = text;
    toast.setAttribute("data-shown", "1");
  };

  // The first hint goes away at any interaction.
  function drawHint() {
    hintBox.textContent = "";
    hintBox.hidden = !st.hint;
    if (!st.hint) return;
    hintBox.append(el("span", {}, [rec ? window.qnT("stu.hint_walk") : window.qnT("stu.hint")]), button(window.qnT("stu.close"), closeHint));
  }
  function closeHint() {
    if (!st.hint) return;
    st.hint = false;
    drawHint();
  }
  root.addEventListener("pointerdown", closeHint, true);

  const KIND_KEYS: Record<string, string> = { arrow: "stu.kind_arrow", line: "stu.kind_arrow", pencil: "stu.kind_draw", brush: "stu.kind_draw", region: "stu.kind_draw", pin: "stu.kind_pin", text: "stu.kind_text", rect: "stu.kind_outline", ellipse: "stu.kind_outline" };
  void [window.qnT("stu.kind_arrow"), window.qnT("stu.kind_draw"), window.qnT("stu.kind_pin"), window.qnT("stu.kind_text"), window.qnT("stu.kind_outline")];
  // A note in one line: its text, else the kinds of its drawings.
  const noteLine = (c: any, v: any): string => {
    const said = (noteText(c.text).textContent || "").replace(/\s+/g, " ").trim();
    if (said) return said.length > 60 ? said.slice(0, 57) + "…" : said;
    const ids = [c.shapeId].concat(c.shapeIds || []);
    const kinds = (v.shapes || []).filter((x: any) => ids.indexOf(x.id) >= 0).map((x: any) => T(KIND_KEYS[x.kind] || "stu.kind_draw"));
    return kinds.filter((k: string, i: number) => kinds.indexOf(k) === i).join(", ");
  };

  function drawHeader() {
    header.textContent = "";
    const sub = payload.reviewer ? window.qnT("stu.by", [payload.reviewer]) : window.qnT("stu.review");
    header.append(
      el("h1", {}, [payload.title || window.qnT("stu.title")]),
      el("div", { class: "qn-sub" }, [sub + " · " + (payload.exportedAt || "").slice(0, 10) + " · " + plural(allNotes())]),
      button(window.qnT("stu.full"), () => toggleFull(), "qn-full-btn", window.qnT("stu.full_tip")),
      button(st.reply ? window.qnT("stu.reply_done") : window.qnT("stu.reply"), () => setReply(!st.reply), "qn-reply-btn",
        st.reply ? window.qnT("stu.reply_done_tip") : window.qnT("stu.reply_tip")),
    );
    header.lastElementChild!.setAttribute("data-qn-reply", st.reply ? "on" : "off");
  }

  function drawChips() {
    chips.textContent = "";
    if (frames.length > 1) frames.forEach((f, i) => chips.append(button(f.title || window.qnT("stu.frame_n", [i + 1]), () => { st.frame = i; st.version = Math.max(0, versions().length - 1); draw(); }, i === st.frame ? "qn-on" : "")));
    if (versions().length > 1) versions().forEach((v, i) => chips.append(button(versionName(v, i), () => openWork(i), i === st.version && !st.grid ? "qn-on" : "")));
    if (manyWorks()) {
      chips.append(el("span", { class: "qn-hint" }, [window.qnT("stu.of", [st.version + 1, versions().length])]));
      const mini = button(window.qnT("stu.mini"), () => { st.grid = !st.grid; draw(); }, st.grid ? "qn-on" : "");
      mini.setAttribute("data-qn-grid", st.grid ? "on" : "off");
      chips.append(mini);
    }
  }

  function drawTools() {
    toolbar.textContent = "";
    toolbar.hidden = !st.reply;
    if (!st.reply) return;
    const tools: Array<[string, string]> = [["cursor", "stu.tool_select"], ["pencil", "stu.tool_pencil"], ["arrow", "stu.tool_arrow"], ["rect", "stu.tool_rect"], ["ellipse", "stu.tool_ellipse"], ["text", "stu.tool_text"], ["pin", "stu.tool_pin"]];
    toolbar.append(el("div", { class: "qn-hint" }, [window.qnT("stu.reply_hint")]));
    for (const [id, key] of tools) {
      const b = button(T(key), () => { st.tool = id; drawTools(); }, st.tool === id ? "qn-on" : "");
      b.setAttribute("data-tool", id);
      toolbar.append(b);
    }
    void [window.qnT("stu.tool_select"), window.qnT("stu.tool_pencil"), window.qnT("stu.tool_arrow"), window.qnT("stu.tool_rect"), window.qnT("stu.tool_ellipse"), window.qnT("stu.tool_text"), window.qnT("stu.tool_pin")];
    const colors = el("span", { class: "qn-colors", title: window.qnT("stu.color") });
    for (const c of COLORS) {
      const b = button("", () => { st.color = c; drawTools(); }, st.color === c ? "qn-on qn-swatch" : "qn-swatch");
      b.style.background = c;
      colors.append(b);
    }
    const width = el("input", { type: "range", min: "2", max: "16", value: String(st.width), title: window.qnT("stu.width") }) as HTMLInputElement;
    width.addEventListener("input", () => (st.width = Number(width.value)));
    const name = el("input", { type: "text", placeholder: window.qnT("stu.your_name"), value: st.author, class: "qn-name" }) as HTMLInputElement;
    name.addEventListener("input", () => { st.author = name.value; st.dirty = true; });
    const save = button(window.qnT("stu.save"), () => void saveFile(), st.dirty ? "qn-save qn-hot" : "qn-save");
    save.setAttribute("data-qn-save", "");
    toolbar.append(colors, width, name, save, el("span", { class: "qn-hint" }, [W.showSaveFilePicker ? window.qnT("stu.save_hint_pick") : window.qnT("stu.save_hint_dl")]));
  }

  function setReply(on: boolean) {
    st.reply = on;
    st.tool = on ? "pencil" : "cursor";
    draw();
  }

  function ensureMedia() {
    const v = version();
    const key = st.frame + ":" + st.version + ":" + (st.picked[v && v.id] || "");
    if (key === mediaKey && mediaEl) return;
    mediaKey = key;
    mediaEl = null;
    st.view = { z: 1, x: 0, y: 0 };
    warning = "";
    if (!v) return;
    if (v.kind === "video") {
      const src = st.picked[v.id] || blobOf("__video_" + v.id);
      if (!src) return;
      const video = el("video", { playsinline: "", preload: "auto", class: "qn-media" }) as HTMLVideoElement;
      video.src = src;
      video.volume = rec ? 0.1 : 1;
      video.addEventListener("loadedmetadata", () => {
        if (st.picked[v.id] && v.dur > 0 && Math.abs(video.duration - v.dur) > 0.5) {
          warning = window.qnT("stu.other_file", [mss(v.dur), mss(video.duration)]);
          drawStage();
        }
      });
      video.addEventListener("timeupdate", () => { st.time = video.currentTime; refresh(); });
      video.addEventListener("loadedmetadata", () => drawLine());
      video.addEventListener("play", () => drawBar());
      video.addEventListener("pause", () => (drawBar(), drawLook()));
      mediaEl = video;
    } else if (v.image || media["__img_" + v.id]) {
      mediaEl = el("img", { class: "qn-media", alt: "" }) as HTMLImageElement;
      mediaEl.src = v.image || media["__img_" + v.id];
    }
  }

  function pickPanel(v: any): HTMLElement {
    const input = el("input", { type: "file", accept: "video/*", class: "qn-pick-input" }) as HTMLInputElement;
    const take = (f: File | undefined) => {
      if (!f) return;
      st.picked[v.id] = URL.createObjectURL(f);
      draw();
    };
    input.addEventListener("change", () => take(input.files ? input.files[0] : undefined));
    const name = (v.file && v.file.name) || "";
    const text = payload.reviewer ? window.qnT("stu.pick_text", [payload.reviewer, name, mss(v.dur)]) : window.qnT("stu.pick_text_anon", [null, name, mss(v.dur)]);
    const panel = el("div", { class: "qn-pick" }, [el("h2", {}, [window.qnT("stu.pick_title")]), el("p", {}, [text]), el("label", { class: "qn-btn" }, [window.qnT("stu.pick_button"), input]), el("p", {}, [window.qnT("stu.pick_drop")])]);
    panel.addEventListener("dragover", (e) => e.preventDefault());
    panel.addEventListener("drop", (e) => { e.preventDefault(); take(e.dataTransfer ? e.dataTransfer.files[0] : undefined); });
    return panel;
  }

  let box: HTMLElement | null = null;
  let svg: SVGSVGElement | null = null;
  let dot: HTMLElement | null = null;
  let lookImg: HTMLImageElement | null = null;

  const hasPair = (c: any) => !!(c && c.look && media["__look_b_" + c.id] && media["__look_a_" + c.id]);
  // A look stands at its note: on a picture always, on a video paused within 0.26 s of the note.
  const atNote = (c: any) => {
    if (!isVideo()) return true;
    const video = mediaEl as HTMLVideoElement | null;
    return !!video && video.paused && Math.abs(video.currentTime - (c.t || 0)) <= 0.26;
  };
  // The note whose "after" frame lies over the stage, if any.
  function lookNote(): any {
    const notes = notesOf(version()).filter(hasPair);
    if (!notes.length) return null;
    if (st.mode === "review" && voice && !voice.paused) {
      if (!switches) return null;
      let best: any = null;
      let bestT = -1;
      for (const c of notes) {
        if (!atNote(c)) continue;
        for (const id of [c.id].concat((c.fx || []).map((e: any) => String(e.id)))) {
          const sw = fxKit.stateAt(switches, id, voice.currentTime);
          if (sw && sw.on && sw.t > bestT) (best = c), (bestT = sw.t);
        }
      }
      return best;
    }
    const c = notes.find((x: any) => x.id === st.selected);
    return c && st.lookOn && atNote(c) ? c : null;
  }
  const isFull = () => !!document.fullscreenElement || root.classList.contains("qn-full");
  // In full screen the picked note's pair is shown as chosen: the frame itself, before or after.
  const fullPair = () => {
    const c = notesOf(version()).find((x: any) => x.id === st.selected);
    return isFull() && hasPair(c) ? c : null;
  };
  function drawLook() {
    if (!lookImg) return;
    const pair = fullPair();
    if (pair && st.fullLook !== "frame") {
      const key = (st.fullLook === "before" ? "__look_b_" : "__look_a_") + pair.id;
      lookImg.hidden = false;
      if (lookImg.getAttribute("data-note") !== key) (lookImg.src = media[key]!), lookImg.setAttribute("data-note", key);
      return;
    }
    const c = lookNote();
    lookImg.hidden = !c;
    if (c && lookImg.getAttribute("data-note") !== "__look_a_" + c.id) {
      lookImg.src = media["__look_a_" + c.id]!;
      lookImg.setAttribute("data-note", "__look_a_" + c.id);
    }
  }
  function drawLookBar() {
    lookBar.textContent = "";
    const c = notesOf(version()).find((x: any) => x.id === st.selected);
    lookBar.hidden = !hasPair(c);
    if (lookBar.hidden) return;
    const on = button(window.qnT("stu.fx_on"), () => setLook(true), st.lookOn ? "qn-on" : "");
    const off = button(window.qnT("stu.fx_off"), () => setLook(false), st.lookOn ? "" : "qn-on");
    lookBar.title = window.qnT("stu.fx_tip");
    lookBar.setAttribute("data-qn-look", st.lookOn ? "on" : "off");
    lookBar.append(el("span", {}, [window.qnT("stu.fx")]), on, off);
  }
  function fullBar(): HTMLElement {
    const bar = el("div", { class: "qn-fsbar", "data-qn-fs-look": st.fullLook }, [button(window.qnT("stu.fs_exit"), () => toggleFull()), el("span", {}, [window.qnT("stu.look_title")])]);
    const pick: Array<[string, string]> = [["frame", window.qnT("stu.fs_frame")], ["before", window.qnT("stu.look_before")], ["after", window.qnT("stu.look_after")]];
    for (const [id, text] of pick) bar.append(button(text, () => setFullLook(id), st.fullLook === id ? "qn-on" : ""));
    bar.append(el("span", { class: "qn-hint" }, [window.qnT("stu.fs_keys")]));
    return bar;
  }
  function setFullLook(which: string) {
    st.fullLook = which;
    drawStage();
  }
  document.addEventListener("fullscreenchange", () => ((st.fullLook = "frame"), drawStage()));

  function setLook(on: boolean) {
    st.lookOn = on;
    drawLookBar();
    drawLook();
  }

  function drawStage() {
    stage.textContent = "";
    const v = version();
    ensureMedia();
    if (!v) return;
    if (st.grid && manyWorks()) {
      box = svg = null;
      const grid = el("div", { class: "qn-grid" });
      versions().forEach((w: any, i: number) => {
        const img = el("img", { alt: "" }) as HTMLImageElement;
        img.src = pictureOf(w);
        const tile = el("figure", { class: "qn-tile", "data-qn-work": w.id }, [img, el("figcaption", {}, [versionName(w, i) + " · " + plural(notesOf(w).length)])]);
        tile.addEventListener("click", () => openWork(i));
        grid.append(tile);
      });
      return void stage.append(grid);
    }
    if (!mediaEl) return void stage.append(pickPanel(v));
    const w = v.w || 1600;
    const h = v.h || 900;
    box = el("div", { class: "qn-box" });
    box.style.aspectRatio = w + " / " + h;
    svg = svgEl("svg", { class: "qn-draw", viewBox: "0 0 " + w + " " + h, preserveAspectRatio: "none" }) as SVGSVGElement;
    dot = el("div", { class: "qn-dot" });
    lookImg = el("img", { class: "qn-look-over", alt: "" }) as HTMLImageElement;
    lookImg.hidden = true;
    box.append(mediaEl, lookImg, svg, dot);
    stage.append(box);
    drawLookBar();
    if (fullPair()) stage.append(fullBar());
    if (warning) stage.append(el("div", { class: "qn-warn" }, [warning, button(window.qnT("stu.close"), () => { warning = ""; drawStage(); })]));
    box.addEventListener("pointerdown", down);
    // Browsers that still send the mouse press after a handled pointer press would move the focus.
    box.addEventListener("mousedown", (e) => st.reply && e.preventDefault());
    box.addEventListener("pointerup", tap);
    box.addEventListener("dblclick", () => Date.now() - doubleTapAt >= 600 && stageDouble());
    box.addEventListener("wheel", wheel, { passive: false });
    applyView();
    drawShapes();
  }

  // A double click on the frame: a zoomed picture comes back, else full screen.
  function stageDouble() {
    if (st.view.z !== 1) return void ((st.view = { z: 1, x: 0, y: 0 }), applyView());
    if (!st.reply) toggleFull();
  }

  // Two taps close in time and place are the double click of a touch screen;
  // the browser's own double click that may follow them is not taken again.
  let lastTap: { at: number; x: number; y: number } | null = null;
  let doubleTapAt = -Infinity;
  function tap(e: PointerEvent) {
    if (e.pointerType !== "touch") return;
    const now = Date.now();
    if (lastTap && now - lastTap.at <= 300 && Math.hypot(e.clientX - lastTap.x, e.clientY - lastTap.y) <= 30) {
      lastTap = null;
      doubleTapAt = now;
      return void stageDouble();
    }
    lastTap = { at: now, x: e.clientX, y: e.clientY };
  }

  // A picture zooms by 1.15 a notch about the pointer, between 1 and 12; at 1 the pan goes too.
  function wheel(e: WheelEvent) {
    if (isVideo() || !box || !e.deltaY) return;
    e.preventDefault();
    const r = box.getBoundingClientRect();
    const z = st.view.z;
    const nz = Math.min(12, Math.max(1, z * (e.deltaY < 0 ? 1.15 : 1 / 1.15)));
    const [cx, cy] = [(e.clientX - r.left) / z, (e.clientY - r.top) / z];
    st.view = nz === 1 ? { z: 1, x: 0, y: 0 } : { z: nz, x: st.view.x + cx * (z - nz), y: st.view.y + cy * (z - nz) };
    applyView();
  }
  function applyView() {
    if (!box) return;
    const v = st.view;
    box.style.transformOrigin = "0 0";
    box.style.transform = v.z === 1 ? "" : "translate(" + Math.round(v.x * 100) / 100 + "px," + Math.round(v.y * 100) / 100 + "px) scale(" + Math.round(v.z * 1e4) / 1e4 + ")";
    box.setAttribute("data-qn-zoom", v.z.toFixed(3));
  }

  function drawShapes() {
    drawLook();
    if (!svg || !box) return;
    const v = version();
    svg.textContent = "";
    const w = v.w || 1600;
    const h = v.h || 900;
    const scale = w / (box.clientWidth || w);
    const selected = notesOf(v).find((c: any) => c.id === st.selected);
    const own = selected ? [selected.shapeId].concat(selected.shapeIds || []) : [];
    const order = notesOf(v);
    for (const s of v.shapes || []) {
      if (!shapeVisible(s)) continue;
      const g = svgEl("g", { opacity: selected && own.indexOf(s.id) < 0 ? 0.5 : 1 });
      const stroke = kit.strokeOf(s);
      if (s.kind === "pin") {
        const note = order.find((c: any) => c.shapeId === s.id);
        const [x, y] = [s.pts[0][0] * w, s.pts[0][1] * h];
        g.append(svgEl("circle", { cx: x, cy: y, r: kit.PIN_R * scale, fill: stroke.color, stroke: kit.PIN_RING, "stroke-width": kit.PIN_RING_W * scale }));
        const label = svgEl("text", { x, y: y + kit.PIN_FONT * scale * 0.35, "text-anchor": "middle", fill: kit.PIN_TEXT, "font-size": kit.PIN_FONT * scale, "font-weight": kit.PIN_WEIGHT });
        label.textContent = kit.pinLabel(note ? order.indexOf(note) + 1 : null, s.n);
        g.append(label);
      } else if (s.kind === "text") {
        const t = svgEl("text", { x: s.pts[0][0] * w, y: s.pts[0][1] * h, fill: stroke.color, "font-size": (s.size || kit.TEXT_SIZE) * scale, "font-family": kit.TEXT_FONT, "font-weight": kit.TEXT_WEIGHT });
        t.textContent = String(s.text || "");
        g.append(t);
      } else {
        const d = kit.shapeD(s, w, h, scale);
        // A soft brush is blurred by its own filter, one per blur amount.
        if (s.kind === "brush") {
          const sigma = kit.brushSigma(s.w, s.hard);
          const id = "qnb" + Math.round(sigma * 100);
          if (sigma > 0 && !svg.querySelector("#" + id)) {
            const f = svgEl("filter", { id, x: "-50%", y: "-50%", width: "200%", height: "200%" });
            f.append(svgEl("feGaussianBlur", { stdDeviation: sigma * scale }));
            svg.append(f);
          }
          if (sigma > 0) g.setAttribute("filter", "url(#" + id + ")");
        }
        const fill = s.kind === "region" ? stroke.color : "none";
        g.append(svgEl("path", { d, fill, "fill-opacity": s.kind === "region" ? kit.REGION_FILL : 0, stroke: stroke.color, "stroke-width": stroke.width * scale, "stroke-opacity": stroke.opacity, "stroke-linecap": "round", "stroke-linejoin": "round" }));
        if (s.kind === "arrow") g.append(svgEl("path", { d: kit.arrowHeadD(s, w, h, scale), fill: stroke.color }));
      }
      if (s.blend) g.setAttribute("style", "mix-blend-mode:" + String(s.blend).replace(/[^a-z-]/g, ""));
      g.setAttribute("data-shape", s.id);
      if (st.reply && st.own === s.id) g.setAttribute("data-own-sel", "");
      svg.append(g);
    }
    // The picked note's drawings inside one rounded box.
    const mine = (v.shapes || []).filter((x: any) => own.indexOf(x.id) >= 0 && shapeVisible(x));
    if (selected && mine.length) {
      const xs = mine.flatMap((x: any) => x.pts.map((q: number[]) => q[0]! * w));
      const ys = mine.flatMap((x: any) => x.pts.map((q: number[]) => q[1]! * h));
      const pad = (8 + Math.max(...mine.map((x: any) => kit.px(x.w))) / 2) * scale;
      const [x0, y0] = [Math.min(...xs) - pad, Math.min(...ys) - pad];
      svg.append(svgEl("rect", { class: "qn-sel-box", x: x0, y: y0, width: Math.max(...xs) + pad - x0, height: Math.max(...ys) + pad - y0, rx: 6 * scale, fill: "none", stroke: "#F2A33C", "stroke-width": 2 * scale }));
    }
  }

  function drawBar() {
    bar.textContent = "";
    const v = version();
    if (v && isVideo() && mediaEl) {
      const video = mediaEl as HTMLVideoElement;
      bar.append(button(video.paused ? "▶" : "❚❚", () => (video.paused ? video.play() : video.pause()), "", video.paused ? window.qnT("stu.play") : window.qnT("stu.pause")),
        el("span", { class: "qn-time" }, [mss(st.time) + " / " + mss(v.dur || video.duration)]));
    }
    if (!rec || !voice) return;
    if (voiceFailed) return void bar.append(el("div", { class: "qn-warn" }, [window.qnT("stu.voice_failed")]));
    const dur = rec.dur || voice.duration || 0;
    const playing = st.mode === "review" && !voice.paused;
    const walk = playing
      ? button(window.qnT("stu.walk_leave"), () => leaveWalk(), "qn-walk-btn")
      : button(st.detached ? window.qnT("stu.walk_back", [mss(dur)]) : window.qnT("stu.walk_play", [mss(dur)]), () => startWalk(), "qn-walk-btn");
    walk.setAttribute("data-qn-walk", playing ? "on" : "off");
    bar.append(walk);
    if (!playing && st.detached) bar.append(button(window.qnT("stu.walk_restart"), () => { voice.currentTime = 0; startWalk(); }, "", undefined));
    if (playing) bar.append(el("span", { class: "qn-hint" }, [window.qnT("stu.walk_on")]));
    if (rec.noVoice) bar.append(el("span", { class: "qn-hint" }, [window.qnT("stu.no_voice")]));
    const volume = (label: string, get: () => number, set: (n: number) => void) => {
      const r = el("input", { type: "range", min: "0", max: "1", step: "0.05", value: String(get()) }) as HTMLInputElement;
      r.addEventListener("input", () => set(Number(r.value)));
      return el("label", { class: "qn-vol" }, [label, r]);
    };
    bar.append(volume(window.qnT("stu.vol_voice"), () => voice.volume, (n) => (voice.volume = n)));
    if (isVideo() && mediaEl) bar.append(volume(window.qnT("stu.vol_video"), () => (mediaEl as HTMLVideoElement).volume, (n) => (mediaEl as HTMLVideoElement).volume = n));
  }

  // The time line: the notes at their times (in the walkthrough all notes at their
  // walkthrough time), a press on a mark picks it, elsewhere it scrubs.
  const inReview = () => st.mode === "review" && !!voice;
  const lineLen = (): number => {
    if (inReview()) return rec.dur || (voice && Number.isFinite(voice.duration) ? voice.duration : 0) || 0;
    const v = version();
    return isVideo() && mediaEl ? v.dur || (mediaEl as HTMLVideoElement).duration || 0 : 0;
  };
  const lineNow = () => (inReview() ? voice!.currentTime : st.time);
  type Mark = { c: any; v: any; n: number; at: number };
  function lineMarks(): Mark[] {
    if (inReview()) {
      const out: Mark[] = [];
      versions().forEach((v: any) => notesOf(v).forEach((c: any, i: number) => typeof c.recT === "number" && out.push({ c, v, n: i + 1, at: c.recT })));
      return out;
    }
    const v = version();
    return notesOf(v).map((c: any, i: number) => ({ c, v, n: i + 1, at: c.t || 0 }));
  }
  function drawLine() {
    line.textContent = "";
    const len = lineLen();
    line.hidden = !(len > 0);
    if (line.hidden) return;
    for (const m of lineMarks()) {
      const mark = el("div", { class: "qn-mark" + (m.c.status === "done" ? " qn-done" : ""), "data-qn-mark": m.c.id });
      mark.style.left = Math.min(100, (m.at / len) * 100) + "%";
      line.append(mark);
    }
    line.append(el("div", { class: "qn-playhead" }), lineTip);
    lineTip.hidden = true;
    placeHead();
  }
  function placeHead() {
    const head = line.querySelector(".qn-playhead") as HTMLElement | null;
    const len = lineLen();
    if (head && len > 0) head.style.left = Math.min(100, (lineNow() / len) * 100) + "%";
  }
  // The mark within 10 px of a point on the line.
  function markAt(x: number): Mark | null {
    const r = line.getBoundingClientRect();
    const len = lineLen();
    let best: Mark | null = null;
    let gap = 10;
    for (const m of lineMarks()) {
      const d = Math.abs(r.left + (m.at / len) * r.width - x);
      if (d <= gap) (best = m), (gap = d);
    }
    return best;
  }
  function seekLine(x: number) {
    const r = line.getBoundingClientRect();
    const at = clamp((x - r.left) / (r.width || 1)) * lineLen();
    if (inReview()) voice!.currentTime = at;
    else if (mediaEl && isVideo()) {
      (mediaEl as HTMLVideoElement).currentTime = at;
      st.time = at;
    }
    refresh();
  }
  line.addEventListener("pointermove", (e) => {
    const m = markAt(e.clientX);
    const r = line.getBoundingClientRect();
    const at = clamp((e.clientX - r.left) / (r.width || 1)) * lineLen();
    lineTip.textContent = m ? m.n + ". " + noteLine(m.c, m.v) + " · " + mss(m.at) : mss(at);
    lineTip.style.left = e.clientX - r.left + "px";
    lineTip.hidden = false;
  });
  line.addEventListener("pointerleave", () => (lineTip.hidden = true));
  line.addEventListener("pointerdown", (e) => {
    const m = markAt(e.clientX);
    if (m) {
      if (inReview()) return void ((voice!.currentTime = m.at), refresh());
      return void select(m.c);
    }
    const x0 = e.clientX;
    let dragging = false;
    seekLine(x0);
    const move = (ev: PointerEvent) => {
      if (!dragging && Math.abs(ev.clientX - x0) <= 3) return;
      dragging = true;
      seekLine(ev.clientX);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  });

  function startWalk() {
    if (!voice) return;
    st.mode = "review";
    st.selected = null;
    st.detached = false;
    void voice.play().catch(() => { voiceFailed = true; draw(); });
    draw();
  }
  function leaveWalk() {
    if (!voice) return;
    voice.pause();
    st.detached = voice.currentTime > 0 && !voice.ended;
    st.mode = "video";
    if (mediaEl && isVideo()) (mediaEl as HTMLVideoElement).pause();
    draw();
  }

  let graceUntil = 0;
  // The recorded playback drives the version and the video while the walkthrough plays.
  function follow() {
    if (!voice || st.mode !== "review" || voice.paused) return;
    const at = voice.currentTime;
    if (playTrack) {
      const p = videoKit.at(playTrack, at);
      if (p) {
        const i = versions().findIndex((v: any) => v.n === p.ver);
        if (i >= 0 && i !== st.version) {
          st.version = i;
          draw();
        }
        const video = mediaEl as HTMLVideoElement | null;
        if (video && isVideo() && Date.now() > graceUntil) {
          if (Math.abs(video.currentTime - p.sec) > 0.25) {
            video.currentTime = p.sec;
            graceUntil = Date.now() + 250;
          }
          if (p.playing && video.paused) void video.play().catch(() => undefined);
          if (!p.playing && !video.paused) video.pause();
        }
      }
    }
    if (dot && cursor) {
      const c = cursorKit.at(cursor, at);
      dot.hidden = !c;
      if (c) {
        dot.style.left = c.x * 100 + "%";
        dot.style.top = c.y * 100 + "%";
        dot.setAttribute("data-down", c.down ? "1" : "0");
      }
    }
  }

  function refresh() {
    follow();
    drawShapes();
    placeHead();
    markCards();
  }

  function drawSide() {
    side.textContent = "";
    const v = version();
    const notes = notesOf(v);
    const fixed = notes.filter((c: any) => c.status === "done" && fixedBefore[c.id]);
    const live = notes.filter((c: any) => fixed.indexOf(c) < 0);
    side.append(el("h2", {}, [window.qnT("stu.notes") + " " + openCount()]));
    if (manyWorks()) return drawWorks();
    if (notes.length === 0) side.append(el("p", { class: "qn-empty" }, [window.qnT("stu.no_notes")]));
    live.forEach((c: any) => side.append(card(c, notes.indexOf(c) + 1)));
    if (fixed.length > 0) {
      const group = el("details", { class: "qn-fixed" }, [el("summary", {}, [window.qnT("stu.fixed", [fixed.length])])]);
      fixed.forEach((c: any) => group.append(card(c, notes.indexOf(c) + 1)));
      side.append(group);
    }
  }

  // The list by work: a header per work with how many of its notes are done, then its notes.
  function drawWorks() {
    const fixed: Array<[any, number]> = [];
    versions().forEach((w: any, i: number) => {
      const notes = notesOf(w);
      const done = notes.filter((c: any) => c.status === "done").length;
      const head = el("h3", { class: "qn-work-head" + (i === st.version ? " qn-on" : ""), "data-qn-work-head": w.id }, [versionName(w, i) + " · " + window.qnT("stu.work_done", [done, notes.length])]);
      head.addEventListener("click", () => openWork(i));
      side.append(head);
      notes.forEach((c: any, k: number) => (c.status === "done" && fixedBefore[c.id] ? fixed.push([c, k + 1]) : side.append(card(c, k + 1))));
    });
    if (fixed.length > 0) {
      const group = el("details", { class: "qn-fixed" }, [el("summary", {}, [window.qnT("stu.fixed", [fixed.length])])]);
      fixed.forEach(([c, n]) => group.append(card(c, n)));
      side.append(group);
    }
  }

  // On a picture the card's time is where the walkthrough speaks of it; a press on the card goes there.
  function cardTime(c: any): Node | string {
    if (isVideo()) return mss(c.t);
    if (!voice || typeof c.recT !== "number") return "";
    return el("span", { class: "qn-card-rec", title: window.qnT("stu.card_rec_tip") }, [mss(c.recT)]);
  }

  function card(c: any, n: number): HTMLElement {
    const done = c.status === "done";
    const body = el("div", { class: "qn-card" + (st.selected === c.id ? " qn-sel" : ""), "data-note": c.id }, [
      el("div", { class: "qn-card-head" }, [el("b", {}, [String(n)]), " ", cardTime(c), done ? " ✓" : ""]),
      noteText(c.text),
      c.from === "extern" ? el("div", { class: "qn-author" }, [c.author || window.qnT("stu.student")]) : null,
    ]);
    if (c.look && media["__look_b_" + c.id] && media["__look_a_" + c.id]) {
      const pair = el("div", { class: "qn-look" }, [el("div", {}, [window.qnT("stu.look_title")])]);
      for (const [k, key] of [["__look_b_", "stu.look_before"], ["__look_a_", "stu.look_after"]]) {
        const img = el("img", { alt: T(key!) }) as HTMLImageElement;
        img.src = media[k + c.id]!;
        pair.append(el("figure", {}, [img, el("figcaption", {}, [T(key!)])]));
      }
      void [window.qnT("stu.look_before"), window.qnT("stu.look_after")];
      body.append(pair);
    }
    for (const r of c.replies || []) body.append(el("div", { class: "qn-reply" }, [(r.author || window.qnT("stu.student")) + ": ", String(r.text || "")]));
    const doneBtn = button(done ? window.qnT("stu.done_on") : window.qnT("stu.done"), () => {
      c.status = done ? "open" : "done";
      st.dirty = true;
      draw();
    }, done ? "qn-on" : "", window.qnT("stu.done_tip"));
    doneBtn.setAttribute("data-qn-done", "");
    body.append(doneBtn, button(window.qnT("stu.answer"), () => replyForm(c, body)));
    body.addEventListener("click", (e) => {
      if ((e.target as HTMLElement).closest("button,textarea,input,a")) return;
      select(c);
    });
    return body;
  }

  function replyForm(c: any, into: HTMLElement) {
    const text = el("textarea", { placeholder: window.qnT("stu.reply_text") }) as HTMLTextAreaElement;
    const name = el("input", { type: "text", placeholder: window.qnT("stu.your_name"), value: st.author }) as HTMLInputElement;
    const form = el("div", { class: "qn-form" });
    const add = () => {
      const said = text.value.trim();
      if (said) {
        st.author = name.value.trim();
        (c.replies = c.replies || []).push({ id: newId(), author: st.author || window.qnT("stu.student"), text: said, at: new Date().toISOString(), from: "extern" });
        st.dirty = true;
      }
      draw();
    };
    text.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && e.ctrlKey) add();
      if (e.key === "Escape") form.remove();
    });
    form.append(text, name, button(window.qnT("stu.add"), add), button(window.qnT("stu.cancel"), () => form.remove()));
    into.append(form);
    text.focus();
  }

  function select(c: any) {
    st.selected = c.id;
    st.grid = false;
    st.lookOn = !c.lookOff;
    const vi = versions().findIndex((v: any) => (v.comments || []).indexOf(c) >= 0);
    if (vi >= 0 && vi !== st.version) {
      st.version = vi;
      draw();
    }
    if (st.mode === "review") leaveWalk();
    if (isVideo() && mediaEl) (mediaEl as HTMLVideoElement).currentTime = c.t || 0;
    else if (voice && typeof c.recT === "number") voice.currentTime = c.recT;
    st.time = c.t || 0;
    draw();
    const shown = side.querySelector('[data-note="' + String(c.id).replace(/"/g, "") + '"]');
    if (shown && (shown as HTMLElement).scrollIntoView) (shown as HTMLElement).scrollIntoView({ block: "nearest" });
  }

  function markCards() {
    const v = version();
    side.querySelectorAll("[data-note]").forEach((n) => {
      const c = notesOf(v).find((x: any) => x.id === n.getAttribute("data-note"));
      const seen = c && (v.shapes || []).some((s: any) => (s.id === c.shapeId || (c.shapeIds || []).indexOf(s.id) >= 0) && shapeVisible(s));
      n.classList.toggle("qn-lit", !!seen);
    });
  }

  // Drawing in reply mode.
  const clamp = (n: number) => Math.min(1, Math.max(0, n));
  const at = (e: PointerEvent): [number, number] => {
    const r = box!.getBoundingClientRect();
    return [clamp((e.clientX - r.left) / (r.width || 1)), clamp((e.clientY - r.top) / (r.height || 1))];
  };
  const nowT = () => (isVideo() && mediaEl ? Math.round((mediaEl as HTMLVideoElement).currentTime * 100) / 100 : 0);

  function down(e: PointerEvent) {
    if (!st.reply || !box) return;
    // The press is the drawing's: no focus move or text selection follows it.
    e.preventDefault();
    const p = at(e);
    const v = version();
    if (st.tool === "pin" || st.tool === "text") return void floatInput(p, st.tool);
    if (st.tool === "cursor") return void pickOwn(v, p, e);
    const s = { id: newId(), kind: st.tool, t: nowT(), color: st.color, w: st.width, pts: [p, p], from: "extern" };
    st.drag = s;
    (v.shapes = v.shapes || []).push(s);
    box.setPointerCapture && box.setPointerCapture(e.pointerId);
    const move = (m: PointerEvent) => {
      const q = at(m);
      if (s.kind === "pencil") s.pts.push(q);
      else s.pts[1] = q;
      drawShapes();
    };
    const up = () => {
      box!.removeEventListener("pointermove", move);
      box!.removeEventListener("pointerup", up);
      const a = s.pts[0]!;
      const b = s.pts[s.pts.length - 1]!;
      const moved = Math.abs(a[0] - b[0]) > 0.004 || Math.abs(a[1] - b[1]) > 0.004;
      if (!moved && s.kind !== "pencil") v.shapes.splice(v.shapes.indexOf(s), 1);
      else st.dirty = true;
      st.drag = null;
      draw();
    };
    box.addEventListener("pointermove", move);
    box.addEventListener("pointerup", up);
  }

  // The select tool: a press on an own drawing selects it and a drag moves it, clamped to the frame.
  function pickOwn(v: any, p: [number, number], e: PointerEvent) {
    const near = (s: any) => {
      const xs = s.pts.map((q: number[]) => q[0]);
      const ys = s.pts.map((q: number[]) => q[1]);
      return p[0] >= Math.min(...xs) - 0.02 && p[0] <= Math.max(...xs) + 0.02 && p[1] >= Math.min(...ys) - 0.02 && p[1] <= Math.max(...ys) + 0.02;
    };
    const s = (v.shapes || []).slice().reverse().find((x: any) => x.from === "extern" && shapeVisible(x) && near(x));
    st.own = s ? s.id : null;
    drawShapes();
    if (!s) return;
    const from = s.pts.map((q: number[]) => q.slice());
    box!.setPointerCapture && box!.setPointerCapture(e.pointerId);
    const move = (m: PointerEvent) => {
      const q = at(m);
      s.pts = from.map((o: number[]) => [clamp(o[0]! + q[0] - p[0]), clamp(o[1]! + q[1] - p[1])]);
      st.dirty = true;
      drawShapes();
    };
    const up = () => {
      box!.removeEventListener("pointermove", move);
      box!.removeEventListener("pointerup", up);
      drawTools();
    };
    box!.addEventListener("pointermove", move);
    box!.addEventListener("pointerup", up);
  }

  function floatInput(p: [number, number], kind: "pin" | "text") {
    const input = el("input", { type: "text", class: "qn-float", placeholder: kind === "pin" ? window.qnT("stu.pin_text") : window.qnT("stu.text_input") }) as HTMLInputElement;
    input.style.left = p[0] * 100 + "%";
    input.style.top = p[1] * 100 + "%";
    box!.append(input);
    input.focus();
    setTimeout(() => input.isConnected && input.focus(), 0);
    const finish = (keep: boolean) => {
      const text = input.value.trim();
      input.remove();
      if (!keep || !text) return;
      const v = version();
      if (kind === "text") {
        (v.shapes = v.shapes || []).push({ id: newId(), kind: "text", t: nowT(), color: st.color, w: st.width, pts: [p], text, size: kit.TEXT_SIZE, from: "extern" });
        st.dirty = true;
        return void draw();
      }
      const n = versions().reduce((m: number, x: any) => Math.max(m, ...(x.comments || []).map((c: any) => c.n || 0)), 0) + 1;
      const shape = { id: newId(), kind: "pin", t: nowT(), color: st.color, w: st.width, pts: [p], from: "extern" };
      (v.shapes = v.shapes || []).push(shape);
      (v.comments = v.comments || []).push({ id: newId(), n, t: shape.t, shapeId: shape.id, text: text.replace(/[&<>]/g, (ch) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" } as any)[ch]), author: st.author || window.qnT("stu.student"), at: new Date().toISOString(), status: "open", from: "extern", replies: [], attachments: [] });
      st.dirty = true;
      draw();
    };
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") finish(true);
      if (e.key === "Escape") finish(false);
    });
    // Only a focus move within the page ends the input; the window losing the focus does not.
    input.addEventListener("blur", () => setTimeout(() => input.isConnected && document.hasFocus() && document.activeElement !== input && finish(true), 0));
  }

  function toggleFull() {
    st.fullLook = "frame";
    if (document.fullscreenElement) void document.exitFullscreen();
    else if (root.classList.contains("qn-full")) root.classList.remove("qn-full");
    else if (stage.requestFullscreen) void stage.requestFullscreen().catch(() => (root.classList.add("qn-full"), drawStage()));
    else root.classList.add("qn-full");
    drawStage();
  }

  // Saving the answer: this very page, its data block holding the current payload.
  async function saveFile() {
    payload.viewerAuthor = st.author;
    const copy = document.documentElement.cloneNode(true) as HTMLElement;
    const data = copy.querySelector("#qn-data");
    if (data) data.textContent = JSON.stringify(payload).replace(/</g, "\\u003c");
    copy.querySelectorAll("[data-qn-share-viewer],audio.qn-voice").forEach((n) => n.remove());
    const html = "<!doctype html>\n" + copy.outerHTML;
    const name = (payload.fileName || window.qnT("stu.file_default")) + ".html";
    if (W.showSaveFilePicker) {
      try {
        const handle = await W.showSaveFilePicker({ suggestedName: name, types: [{ description: "HTML", accept: { "text/html": [".html"] } }] });
        const out = await handle.createWritable();
        await out.write(html);
        await out.close();
        st.dirty = false;
        say(window.qnT("stu.saved"));
        return void drawTools();
      } catch (e: any) {
        if (e && e.name === "AbortError") return;
      }
    }
    const a = el("a", { download: name }) as HTMLAnchorElement;
    a.href = URL.createObjectURL(new Blob([html], { type: "text/html" }));
    document.body.append(a);
    a.click();
    a.remove();
    st.dirty = false;
    say(window.qnT("stu.downloaded", [name]));
    drawTools();
  }

  document.addEventListener("keydown", (e) => {
    closeHint();
    const typing = (e.target as HTMLElement).closest && (e.target as HTMLElement).closest("input,textarea");
    if (typing || e.ctrlKey || e.metaKey || e.altKey) return;
    if (fullPair() && (e.key === " " || e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      e.preventDefault();
      return setFullLook(e.key === "ArrowLeft" ? "before" : e.key === "ArrowRight" ? "after" : st.fullLook === "before" ? "after" : "before");
    }
    if (e.key === " ") {
      e.preventDefault();
      if (st.mode === "review" && voice) return void (voice.paused ? startWalk() : leaveWalk());
      const video = mediaEl as HTMLVideoElement | null;
      if (video && isVideo()) void (video.paused ? video.play() : video.pause());
    } else if (e.key === "Escape") {
      if (document.fullscreenElement || root.classList.contains("qn-full")) toggleFull();
      else if (st.reply) setReply(false);
      else { st.selected = null; draw(); }
    } else if (e.key === "\\") {
      setLook(!st.lookOn);
    } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      e.preventDefault();
      stepNote(e.key === "ArrowRight" ? 1 : -1);
    } else if ((e.key === "Delete" || e.key === "Backspace") && st.reply && st.own) {
      const v = version();
      v.shapes = (v.shapes || []).filter((x: any) => !(x.id === st.own && x.from === "extern"));
      st.own = null;
      st.dirty = true;
      draw();
    }
  });
  // The previous or next note not yet fixed, across versions by version and then time.
  function stepNote(dir: number) {
    const all: Array<{ c: any; vi: number }> = [];
    versions().forEach((v: any, vi: number) => notesOf(v).forEach((c: any) => c.status !== "done" && all.push({ c, vi })));
    if (!all.length) return;
    const cur = all.findIndex((x) => x.c.id === st.selected);
    let next: { c: any; vi: number } | undefined;
    if (cur >= 0) next = all[cur + dir];
    else {
      const key = (x: { c: any; vi: number }) => x.vi * 1e7 + (x.c.t || 0);
      const here = st.version * 1e7 + st.time;
      next = dir > 0 ? all.find((x) => key(x) > here + 0.02) : all.slice().reverse().find((x) => key(x) < here - 0.02);
    }
    if (next) select(next.c);
  }

  window.addEventListener("beforeunload", (e) => {
    if (st.dirty) e.preventDefault();
  });

  function draw() {
    drawHeader();
    drawHint();
    drawChips();
    drawTools();
    drawStage();
    drawBar();
    drawLine();
    drawSide();
    markCards();
  }

  // Notes the recipient marked done in an earlier answer are grouped as already fixed.
  for (const f of frames) for (const v of f.versions || []) for (const c of v.comments || []) if (c.status === "done" && c.from !== "extern") fixedBefore[c.id] = true;
  draw();
  setInterval(refresh, 100);
  const tick = () => {
    if ((voice && !voice.paused) || (mediaEl && isVideo() && !(mediaEl as HTMLVideoElement).paused)) refresh();
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  root.setAttribute("data-ready", "1");
}
