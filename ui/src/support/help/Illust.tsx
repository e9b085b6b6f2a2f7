// The four drawn diagrams of the guides, in the theme's colours (classes in
// HelpCentre.css), with their texts from the dictionary.
import type { ReactNode } from "react";
import { t } from "../../core/texts";
import type { IllustKind } from "./guides";

interface BoxProps {
  x: number;
  y: number;
  w: number;
  h?: number;
  label: string;
  sub?: string;
  accent?: boolean;
}

function Box({ x, y, w, h = 48, label, sub, accent = false }: BoxProps) {
  return (
    <g>
      <rect className={accent ? "qn-ill__box qn-ill__box--accent" : "qn-ill__box"} x={x} y={y} width={w} height={h} rx={10} />
      <text className="qn-ill__label" x={x + w / 2} y={sub ? y + h / 2 - 4 : y + h / 2 + 5} textAnchor="middle">
        {label}
      </text>
      {sub && (
        <text className="qn-ill__sub" x={x + w / 2} y={y + h / 2 + 14} textAnchor="middle">
          {sub}
        </text>
      )}
    </g>
  );
}

const Arrow = ({ d }: { d: string }) => <path className="qn-ill__link" d={d} markerEnd="url(#qn-ill-arrow)" />;

function Frame({ width, height, children }: { width: number; height: number; children: ReactNode }) {
  return (
    <svg className="qn-ill__svg" viewBox={`0 0 ${width} ${height}`} role="img" preserveAspectRatio="xMidYMid meet">
      <defs>
        <marker id="qn-ill-arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse">
          <path className="qn-ill__head" d="M0 0 10 5 0 10Z" />
        </marker>
      </defs>
      {children}
    </svg>
  );
}

function Hierarchy() {
  return (
    <Frame width={640} height={150}>
      <Box x={20} y={50} w={170} h={56} label={t("help.ill.direction")} sub={t("help.tree.dir1")} />
      <Arrow d="M194 78h44" />
      <Box x={242} y={50} w={170} h={56} label={t("help.ill.project")} sub={t("help.tree.proj1")} />
      <Arrow d="M416 70 450 40" />
      <Arrow d="M416 86 450 116" />
      <Box x={454} y={8} w={170} h={56} label={t("help.ill.task")} sub={t("help.tree.task1")} accent />
      <Box x={454} y={90} w={170} h={56} label={t("help.ill.task")} sub={t("help.ill.task2")} />
    </Frame>
  );
}

function Nodes() {
  return (
    <Frame width={640} height={170}>
      <Box x={16} y={14} w={180} h={58} label={t("help.ill.prompt")} sub={t("help.ill.prompt_text")} />
      <g>
        <rect className="qn-ill__box" x={16} y={96} width={180} height={62} rx={10} />
        <path className="qn-ill__pic" d="M30 146l30-26 22 18 18-14 32 22Z" />
        <circle className="qn-ill__sun" cx={168} cy={118} r={9} />
        <text className="qn-ill__sub" x={106} y={112} textAnchor="middle">
          {t("help.ill.picture")}
        </text>
      </g>
      <Arrow d="M200 44C240 44 236 80 268 84" />
      <Arrow d="M200 126C240 126 236 96 268 92" />
      <Box x={272} y={58} w={150} h={58} label={t("help.ill.gen")} accent />
      <Arrow d="M426 87h40" />
      <g>
        <rect className="qn-ill__box" x={470} y={40} width={154} height={96} rx={10} />
        <path className="qn-ill__pic qn-ill__pic--accent" d="M482 124l34-34 26 22 22-18 28 30Z" />
        <text className="qn-ill__sub" x={547} y={60} textAnchor="middle">
          {t("help.ill.result")}
        </text>
      </g>
    </Frame>
  );
}

function Graph() {
  return (
    <Frame width={640} height={170}>
      <rect className="qn-ill__frame" x={10} y={10} width={360} height={150} rx={14} />
      <text className="qn-ill__sub qn-ill__sub--left" x={26} y={32}>
        {t("help.ill.prep")}
      </text>
      <Box x={40} y={48} w={140} label={t("help.ill.script")} />
      <Box x={40} y={104} w={140} label={t("help.ill.shoot")} />
      <Arrow d="M184 72C250 72 260 98 424 100" />
      <Arrow d="M184 128C250 128 260 108 424 106" />
      <Box x={428} y={78} w={170} h={52} label={t("help.ill.cut")} accent />
    </Frame>
  );
}

function Chain() {
  const steps = ["help.ill.color", "help.ill.mask", "help.ill.fx", "help.ill.transform", "help.ill.blend"];
  return (
    <Frame width={640} height={90}>
      {steps.map((key, i) => (
        <g key={key}>
          <Box x={8 + i * 128} y={20} w={104} label={t(key)} accent={i === 0} />
          {i < steps.length - 1 && <Arrow d={`M${114 + i * 128} 44h18`} />}
        </g>
      ))}
    </Frame>
  );
}

const DRAWINGS: Readonly<Record<IllustKind, () => ReactNode>> = { hierarchy: Hierarchy, nodes: Nodes, graph: Graph, chain: Chain };

export function Illust({ kind, cap }: { kind: IllustKind; cap: string }) {
  const Drawing = DRAWINGS[kind];
  return (
    <figure className="qn-ill" data-illust={kind}>
      <div className="qn-ill__art">
        <Drawing />
      </div>
      <figcaption className="qn-helpc__cap">{t(cap)}</figcaption>
    </figure>
  );
}
