// The tool rail and, while a drawing tool is chosen, the pen settings bar.
import { hotkeyLabel } from "../../core/hotkeys";
import { t } from "../../core/texts";
import { BLENDS } from "../model/session";
import { PALETTE, TOOLS, type Pen, type Tool } from "./drawing";

const GLYPH: Record<Tool, string> = { cursor: "↖", blade: "✂", brush: "🖌", line: "╱", arrow: "↗", rect: "▭", ellipse: "◯", text: "T", pin: "📍" };

export function ToolRail({ tool, readOnly, onTool }: { tool: Tool; readOnly: boolean; onTool(t: Tool): void }) {
  if (readOnly) return null;
  return (
    <div className="qn-rv__rail" role="toolbar">
      {TOOLS.map((id) => (
        <button
          key={id}
          type="button"
          className={id === tool ? "qn-rv__tool qn-rv__tool--on" : "qn-rv__tool"}
          aria-pressed={id === tool}
          data-rv-tool={id}
          title={`${t(`hk.review.${id}`)} (${hotkeyLabel(`review.${id}`)})`}
          onClick={() => onTool(id)}
        >
          {GLYPH[id]}
        </button>
      ))}
    </div>
  );
}

export function PenBar({ tool, pen, onPen }: { tool: Tool; pen: Pen; onPen(p: Pen): void }) {
  const set = (patch: Partial<Pen>) => onPen({ ...pen, ...patch });
  return (
    <div className="qn-rv__penbar" data-rv-penbar={tool}>
      <span className="qn-rv__swatches" title={t("review.pen.color")}>
        {PALETTE.map((c) => (
          <button key={c} type="button" className={c === pen.color ? "qn-rv__swatch-btn qn-rv__swatch-btn--on" : "qn-rv__swatch-btn"} style={{ background: c }} aria-label={c} onClick={() => set({ color: c })} />
        ))}
        <input type="color" title={t("review.pen.own_color")} value={/^#[0-9a-f]{6}$/i.test(pen.color) ? pen.color : "#ff4d4d"} onChange={(e) => set({ color: e.target.value.toUpperCase() })} />
      </span>
      {tool === "brush" ? (
        <>
          <label>
            {t("review.pen.brush")} <input type="range" min={1} max={200} value={pen.bw} onChange={(e) => set({ bw: Number(e.target.value) })} /> {pen.bw}
          </label>
          <label>
            {t("review.pen.hard")} <input type="range" min={0} max={1} step={0.05} value={pen.hard} onChange={(e) => set({ hard: Number(e.target.value) })} />
          </label>
          <label title={t("review.pen.blend_tip")}>
            <select value={pen.blend} onChange={(e) => set({ blend: e.target.value as Pen["blend"] })}>
              {["normal", ...BLENDS].map((b) => (
                <option key={b} value={b}>
                  {t(`review.blend.${b}`)}
                </option>
              ))}
            </select>
          </label>
        </>
      ) : tool === "text" ? (
        <label>
          {t("review.pen.size")} <input type="range" min={6} max={96} value={pen.size} onChange={(e) => set({ size: Number(e.target.value) })} /> {pen.size}
        </label>
      ) : (
        <label>
          {t("review.pen.width")} <input type="range" min={1} max={64} value={pen.w} onChange={(e) => set({ w: Number(e.target.value) })} /> {pen.w}
        </label>
      )}
      <label>
        {t("review.pen.op")} <input type="range" min={0.05} max={1} step={0.05} value={pen.op} onChange={(e) => set({ op: Number(e.target.value) })} />
      </label>
    </div>
  );
}
