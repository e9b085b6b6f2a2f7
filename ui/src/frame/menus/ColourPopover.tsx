// A small colour picker at an anchor: the document's saved swatches, a
// "#rrggbb" field and the system's colour chooser. Each pick is reported at
// once; the field reports only a complete colour.
import { useState } from "react";
import { isHexColor } from "../../core/colors";
import { t } from "../../core/texts";
import { Popover, type AnchorRect } from "./Popover";

export interface ColourPopoverProps {
  rect: AnchorRect;
  value: string;
  /** The document's saved colours; anything not "#rrggbb" is left out. */
  swatches?: readonly unknown[];
  onPick(colour: string): void;
  onClose(): void;
  /** Extra class of the popover, e.g. to lift it above a modal window. */
  className?: string;
}

export function ColourPopover({ rect, value, swatches = [], onPick, onClose, className }: ColourPopoverProps) {
  const [text, setText] = useState(value);
  const saved = swatches.filter(isHexColor);
  const pick = (colour: string) => {
    setText(colour);
    onPick(colour.toLowerCase());
  };
  return (
    <Popover rect={rect} width={216} className={className} onClose={onClose}>
      <div className="qn-colour" data-colour-popover>
        {saved.length > 0 ? (
          <>
            <div className="qn-colour__label">{t("colour.swatches")}</div>
            <div className="qn-colour__swatches">
              {saved.map((c) => (
                <button key={c} type="button" className="qn-colour__swatch" style={{ background: c }} title={c} data-colour-swatch={c} onClick={() => pick(c)} />
              ))}
            </div>
          </>
        ) : null}
        <div className="qn-colour__row">
          <input
            type="text"
            className="qn-colour__hex"
            aria-label={t("colour.hex")}
            placeholder="#rrggbb"
            spellCheck={false}
            maxLength={7}
            value={text}
            data-colour-hex
            onChange={(e) => {
              const next = e.target.value.trim();
              setText(next);
              if (isHexColor(next)) onPick(next.toLowerCase());
            }}
            onKeyDown={(e) => e.key === "Enter" && onClose()}
          />
          <label className="qn-colour__system" title={t("colour.system")}>
            <input type="color" value={isHexColor(text) ? text.toLowerCase() : isHexColor(value) ? value : "#000000"} data-colour-system onChange={(e) => pick(e.target.value)} />
          </label>
        </div>
      </div>
    </Popover>
  );
}
