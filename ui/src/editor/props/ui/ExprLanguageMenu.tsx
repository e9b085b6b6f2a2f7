// The expression language menu: names and calls of the language, inserted
// into the expression text as written.
import "./ExpressionField.css";

export const LANGUAGE_MENU: readonly { section: string; items: readonly string[] }[] = [
  { section: "Global", items: ["comp(name)", "time", "value", "posterizeTime(framesPerSecond)", "thisComp", "thisLayer", "thisProperty"] },
  { section: "Comp", items: ["layer(index)", "layer(name)", "numLayers", "width", "height", "duration", "frameDuration", "name"] },
  {
    section: "Layer",
    items: [
      "transform.anchorPoint", "transform.position", "transform.scale", "transform.rotation", "transform.opacity",
      "effect(name)(name)", "sourceRectAtTime(t = time)", "toComp(point, t = time)", "fromComp(point, t = time)",
      "text.sourceText", "index", "name", "inPoint", "outPoint", "startTime", "width", "height", "hasParent", "parent",
    ],
  },
  {
    section: "Property",
    items: [
      "value", "valueAtTime(t)", "velocity", "numKeys", "key(index)", 'loopIn(type = "cycle", numKeyframes = 0)',
      'loopOut(type = "cycle", numKeyframes = 0)', "wiggle(freq, amp, octaves = 1, amp_mult = 0.5, t = time)",
    ],
  },
  {
    section: "Math",
    items: [
      "add(vec1, vec2)", "sub(vec1, vec2)", "mul(vec, amount)", "div(vec, amount)", "clamp(value, limit1, limit2)",
      "dot(vec1, vec2)", "length(vec)", "length(point1, point2)", "normalize(vec)", "degreesToRadians(degrees)",
      "radiansToDegrees(radians)", "framesToTime(frames)", "timeToFrames(t = time)", "Math.sin(value)", "Math.cos(value)",
      "Math.abs(value)", "Math.round(value)", "Math.PI",
    ],
  },
  {
    section: "Random",
    items: [
      "seedRandom(offset, timeless = false)", "random()", "random(maxValOrArray)", "random(minValOrArray, maxValOrArray)",
      "gaussRandom()", "gaussRandom(maxValOrArray)", "noise(valOrArray)",
    ],
  },
  {
    section: "Interpolation",
    items: [
      "linear(t, tMin, tMax, value1, value2)", "linear(t, value1, value2)", "ease(t, tMin, tMax, value1, value2)",
      "easeIn(t, tMin, tMax, value1, value2)", "easeOut(t, tMin, tMax, value1, value2)",
    ],
  },
  { section: "Key", items: ["key(index).value", "key(index).time", "key(index).index"] },
];

export function ExprLanguageMenu({ onPick }: { onPick(item: string): void }) {
  return (
    <div className="qn-xmenu" role="menu" style={{ width: 300 }}>
      {LANGUAGE_MENU.map((s) => (
        <div key={s.section} className="qn-xmenu-section">
          <div className="qn-xmenu-title">{s.section}</div>
          {s.items.map((item) => (
            <button key={item} type="button" role="menuitem" className="qn-xmenu-item" onMouseDown={(e) => e.preventDefault()} onClick={() => onPick(item)}>
              {item}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
