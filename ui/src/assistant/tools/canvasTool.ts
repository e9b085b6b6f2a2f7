// Placing the chat's last picture on the open canvas. The canvas publishes
// `compose` once it can take items; until then the tool stays hidden and
// the model is told what it needs.
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { current } from "../context";
import type { ToolDef } from "../tools";
import { PROP_NAMES } from "./layerProps";
import { fail, str } from "./lookup";
import { b, liveTexts, n, s, schema } from "./schema";
import { turnChatId } from "./turnState";

export type Compose = (spec: Rec) => Promise<{ ok: boolean; what?: string[]; error?: string }>;

const lastPics = new Map<string, { src: string; w: number; h: number }>();

/** The last picture a chat produced or received, with its size. */
export function rememberPicture(chatId: string, pic: { src: string; w: number; h: number }): void {
  lastPics.set(chatId, pic);
}

export const lastPicture = (chatId: string) => lastPics.get(chatId) ?? null;

const composer = (): Compose | null => {
  const c = current().compose;
  return typeof c === "function" ? c : null;
};
const pictureNow = () => {
  const id = turnChatId();
  return id ? lastPicture(id) : null;
};

async function place(args: Rec) {
  const pic = pictureNow();
  if (!pic) return fail(t("tool.err.no_picture"));
  const compose = composer();
  if (!compose) return fail(t("tool.err.canvas"));
  const out = await compose({
    ...pic,
    // Left out, the frame comes with a caption; false keeps it off even then.
    frame: typeof args.frame === "boolean" ? args.frame : undefined,
    text: str(args.text),
    place: str(args.place),
    hplace: str(args.hplace),
    pad: typeof args.pad === "number" ? args.pad : undefined,
    font: str(args.font),
    props: args.props && typeof args.props === "object" ? args.props : null,
    back: args.back === true,
  }).catch((e: unknown): Awaited<ReturnType<Compose>> => ({ ok: false, error: e instanceof Error ? e.message : "" }));
  return out.ok ? { ok: true, placed: true, what: out.what ?? [] } : fail(out.error || t("tool.err.canvas"));
}

export function canvasTool(): ToolDef {
  return liveTexts({ name: "canvas_place_picture", description: "", available: () => composer() !== null && pictureNow() !== null, run: place }, {
    group: () => t("tool.group.canvas"),
    title: () => t("tool.canvas_place_picture.title"),
    description: () => [t("tool.tocanvas.desc"), t("tool.tocanvas.props"), ...PROP_NAMES.map((p) => `• ${p} — ${t(`tool.prop.${p}`)}`)].join("\n"),
    whenOff: () => ({ what: t("tool.tocanvas.what"), need: t("tool.tocanvas.need") }),
    parameters: () =>
      schema({
        frame: b("tool.arg.frame"),
        text: s("tool.arg.caption"),
        place: s("tool.arg.place"),
        hplace: s("tool.arg.hplace"),
        pad: n("tool.arg.pad"),
        font: s("tool.arg.font"),
        props: { type: "object", description: "tool.arg.props" },
        back: b("tool.arg.back"),
      }),
  });
}
