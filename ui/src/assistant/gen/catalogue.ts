// The catalogues of generation: modes, picture shapes, sizes and quality
// levels, the picture, video and audio families of the vendor's service and
// the providers, local and cloud. Pure data and the rules that validate a
// choice against it.

export interface Option {
  id: string;
  label: string;
}

export const MODES = [
  { id: "generate", title: "Генерация", subtitle: "картинка с нуля по тексту" },
  { id: "fill", title: "Генеративная заливка", subtitle: "перерисовать область под маской" },
  { id: "expand", title: "Генеративное расширение", subtitle: "дорисовать то, чего за краем не было" },
  { id: "reference", title: "По референсу", subtitle: "готовое изображение как образец" },
] as const;

export const modeTitle = (id: string): string => (MODES.find((m) => m.id === id) ?? MODES[0]).title;

export interface Shape extends Option {
  w: number;
  h: number;
}

export const SHAPES: readonly Shape[] = [
  { id: "1:1", label: "Квадрат", w: 1, h: 1 },
  { id: "16:9", label: "Альбом", w: 16, h: 9 },
  { id: "9:16", label: "Портрет", w: 9, h: 16 },
  { id: "4:3", label: "Альбом 4:3", w: 4, h: 3 },
  { id: "3:4", label: "Портрет 3:4", w: 3, h: 4 },
  { id: "3:2", label: "Альбом 3:2", w: 3, h: 2 },
  { id: "2:3", label: "Портрет 2:3", w: 2, h: 3 },
  { id: "5:4", label: "Альбом 5:4", w: 5, h: 4 },
  { id: "4:5", label: "Портрет 4:5", w: 4, h: 5 },
  { id: "21:9", label: "Широкий", w: 21, h: 9 },
];
export const DEFAULT_SHAPE = "16:9";

export const SIZES = [
  { id: "1K", label: "1K", long: 1024, hint: "Быстро и дёшево. Для проб и черновиков." },
  { id: "2K", label: "2K", long: 2048, hint: "Рабочий размер: хватает на экран и на печать небольшого формата." },
] as const;
export const DEFAULT_SIZE = "2K";

export const QUALITIES = [
  { id: "low", label: "Низк.", hint: "Быстро и дёшево, подходит для черновиков и проверки композиции.", mark: "" },
  { id: "medium", label: "Сред.", hint: "Рабочий вариант для готовых изображений: чёткие детали, разборчивый текст на картинке.", mark: "recommended" },
  { id: "high", label: "Выс.", hint: "Максимальная детализация для финальных, показательных работ. Заметно дороже при небольшом приросте качества.", mark: "" },
  { id: "xhigh", label: "Оч. выс.", hint: "Ещё детальнее, чем High: мелкая фактура, сложный свет. Дороже High примерно вдвое — цена на кнопке.", mark: "top" },
  { id: "max", label: "Макс.", hint: "Предел модели. Стоит в разы дороже всего остального: на квадрате 2K это два с лишним десятка токенов за картинку.", mark: "top" },
] as const;
export const DEFAULT_QUALITY = "medium";
export const isQuality = (id: unknown): id is string => QUALITIES.some((q) => q.id === id);

export interface Variant extends Option {
  note?: string;
  drop?: readonly string[];
  lacks?: readonly string[];
  needsRefs?: boolean;
  vector?: boolean;
}

export interface PictureFamily extends Option {
  note: string;
  variants: readonly Variant[];
  quality: boolean;
  maxRefs: number;
  lacks: readonly string[];
  tokens: true;
  refsDriveSize?: boolean;
}

export const PICTURE_FAMILIES: readonly PictureFamily[] = [
  {
    id: "gpt-image",
    label: "GPT Image",
    note: "Лучший выбор на сегодня: быстро, дёшево и очень качественно. Понимает целое предложение и держит текст на картинке.",
    variants: [
      { id: "gpt-image-25-sunburst", label: "Sunburst", note: "точнее" },
      { id: "gpt-image-25-flare", label: "Flare", note: "быстрее" },
    ],
    quality: true,
    maxRefs: 10,
    lacks: [],
    tokens: true,
  },
  {
    id: "nano-banana",
    label: "Nano Banana",
    note: "Быстрая, но дорогая: за ту же картинку берёт больше соседей. Старшая (Pro) точнее держит мелкие детали и надписи.",
    variants: [
      { id: "nano-banana-2", label: "2" },
      { id: "nano-banana-2-lite", label: "2 Lite" },
      { id: "nano-banana-pro", label: "Pro", drop: ["21:9"] },
    ],
    quality: false,
    maxRefs: 10,
    lacks: ["1K"],
    tokens: true,
  },
  {
    id: "flux",
    label: "Flux",
    note: "Фотореализм и точная работа с референсами; требует умения — если знаете, чего от неё хотите. Max подробнее и дороже.",
    variants: [
      { id: "flux-pro", label: "pro" },
      { id: "flux-max", label: "max" },
      { id: "flux-klein", label: "klein" },
    ],
    quality: false,
    maxRefs: 8,
    lacks: [],
    tokens: true,
    refsDriveSize: true,
  },
  {
    id: "seedream",
    label: "Seedream",
    note: "Сильна в фотографии и в тексте на картинке. Pro точнее держит детали, Lite дешевле и работает от 2K.",
    variants: [
      { id: "seedream-pro", label: "Pro" },
      { id: "seedream-lite", label: "Lite", lacks: ["1K"] },
    ],
    quality: false,
    maxRefs: 10,
    lacks: [],
    tokens: true,
  },
  {
    id: "krea",
    label: "Krea",
    note: "Своя эстетика вместо «нейросетевого» вида: пластика, свет и кожа. Работает в 1K. Turbo — самая быстрая и дешёвая.",
    variants: [
      { id: "krea-large", label: "Large" },
      { id: "krea-medium", label: "Medium" },
      { id: "krea-medium-turbo", label: "Medium Turbo" },
    ],
    quality: false,
    maxRefs: 8,
    lacks: ["2K"],
    tokens: true,
  },
  {
    id: "recraft",
    label: "Recraft",
    note: "Иллюстрация, иконки и вектор. V4.1 рисует по одному тексту; три режима «Styles» работают от эталона и без него не запускаются — зато держат стиль поданной картинки.",
    variants: [
      { id: "recraft-v41", label: "V4.1" },
      { id: "recraft-styles", label: "Styles", needsRefs: true, lacks: ["2K"] },
      { id: "recraft-styles-vector", label: "Styles Vector", needsRefs: true, vector: true, lacks: ["2K"] },
      { id: "recraft-styles-pro-vector", label: "Styles Pro Vector", needsRefs: true, vector: true, lacks: ["1K"] },
    ],
    quality: false,
    maxRefs: 8,
    lacks: [],
    tokens: true,
  },
  {
    id: "grok",
    label: "Grok Imagine",
    note: "Быстрая и вольная: меньше отказов на живых сценах. Работает в 1K.",
    variants: [{ id: "grok-image", label: "Grok Imagine" }],
    quality: false,
    maxRefs: 8,
    lacks: ["2K"],
    tokens: true,
  },
];

export interface VideoFamily extends Option {
  note: string;
  variants: readonly Variant[];
  sound: boolean;
  maxRefs: number;
  minSide: number;
}

export const VIDEO_FAMILIES: readonly VideoFamily[] = [
  {
    id: "seedance",
    label: "Seedance",
    note: "Живое движение и работа с опорным кадром. Mini и Fast дешевле и быстрее, 2.5 — точнее всех. Единственная семья со звуком.",
    variants: [
      { id: "seedance-mini", label: "2.0 Mini" },
      { id: "seedance-fast", label: "2.0 Fast" },
      { id: "seedance-2", label: "2.0" },
      { id: "seedance-25", label: "2.5" },
    ],
    sound: true,
    maxRefs: 9,
    minSide: 300,
  },
  {
    id: "kling",
    label: "Kling",
    note: "Аккуратная камера и стабильная картинка. Pro подробнее Standard. Считает от пяти секунд: трёхсекундный ролик стоит как пятисекундный.",
    variants: [
      { id: "kling-std", label: "v3 Standard" },
      { id: "kling-pro", label: "v3 Pro" },
    ],
    sound: false,
    maxRefs: 2,
    minSide: 0,
  },
  {
    id: "veo",
    label: "Veo",
    note: "Понимает длинное описание сцены и держит его до конца ролика. Lite дешевле, Fast быстрее.",
    variants: [
      { id: "veo-lite", label: "3.1 Lite" },
      { id: "veo-fast", label: "3.1 Fast" },
    ],
    sound: false,
    maxRefs: 2,
    minSide: 0,
  },
];

export interface AudioKind extends Option {
  takes: "text" | "audio";
  gives: "text" | "audio";
  priced: "chars" | "no" | "flat";
  models: readonly Option[];
}

export const AUDIO_KINDS: readonly AudioKind[] = [
  { id: "speech", label: "Озвучка", takes: "text", gives: "audio", priced: "chars", models: [{ id: "voice-turbo", label: "Обычный" }, { id: "voice-hd", label: "Качественный" }] },
  { id: "transcribe", label: "Расшифровка", takes: "audio", gives: "text", priced: "no", models: [{ id: "asr", label: "Точная" }, { id: "asr-cheap", label: "Дешёвая" }] },
  { id: "music", label: "Музыка", takes: "text", gives: "audio", priced: "flat", models: [{ id: "music-clip", label: "Клип" }, { id: "music", label: "Полная" }] },
];

/** The kind's model, an old id mapped to its new one; an unknown one is the first. */
export function audioModel(kind: AudioKind, id: string): string {
  const wanted = id === "asr-quality" ? "asr" : id;
  return (kind.models.find((m) => m.id === wanted) ?? kind.models[0]!).id;
}

export const pictureFamily = (id: string): PictureFamily | null => PICTURE_FAMILIES.find((f) => f.id === id) ?? null;
export const videoFamily = (id: string): VideoFamily | null => VIDEO_FAMILIES.find((f) => f.id === id) ?? null;
export const audioKind = (id: string): AudioKind | null => AUDIO_KINDS.find((k) => k.id === id) ?? null;
export const familyOfVariant = (variant: string): PictureFamily | null =>
  PICTURE_FAMILIES.find((f) => f.variants.some((v) => v.id === variant)) ?? null;

export function variantOf(family: { variants: readonly Variant[] }, id: string | undefined): Variant {
  return family.variants.find((v) => v.id === id) ?? family.variants[0]!;
}

export function allowedShapes(variant: Variant): Shape[] {
  return SHAPES.filter((s) => !(variant.drop ?? []).includes(s.id));
}

export function allowedSizes(family: PictureFamily, variant: Variant): string[] {
  const lacking = new Set([...family.lacks, ...(variant.lacks ?? [])]);
  const left = SIZES.map((s) => s.id as string).filter((id) => !lacking.has(id));
  return left.length ? left : SIZES.map((s) => s.id);
}

/** `16:9`, `2K` or the first variant when allowed, else the first allowed one. */
function pick(id: string | undefined, allowed: readonly string[], fallback: string): string {
  if (id && allowed.includes(id)) return id;
  return allowed.includes(fallback) ? fallback : allowed[0]!;
}

export const validShape = (variant: Variant, id: string | undefined): string =>
  pick(id, allowedShapes(variant).map((s) => s.id), DEFAULT_SHAPE);
export const validSize = (family: PictureFamily, variant: Variant, id: string | undefined): string =>
  pick(id, allowedSizes(family, variant), DEFAULT_SIZE);

const shapeById = (id: string): Shape => SHAPES.find((s) => s.id === id) ?? SHAPES[0]!;
const sizeLong = (id: string): number => (SIZES.find((s) => s.id === id) ?? SIZES[1]).long;
const to8 = (v: number): number => Math.max(8, Math.round(v / 8) * 8);

/** Width and height of a shape at a size: the long side of the size, multiples of 8. */
export function pictureSize(shapeId: string, sizeId: string): { width: number; height: number } {
  const shape = shapeById(shapeId);
  const scale = sizeLong(sizeId) / Math.max(shape.w, shape.h);
  return { width: to8(shape.w * scale), height: to8(shape.h * scale) };
}

/** The allowed shape nearest in aspect to a box; first wins on ties. */
export function nearestShape(variant: Variant, box: { w: number; h: number } | null | undefined): string {
  if (!box || !(box.w > 0) || !(box.h > 0)) return validShape(variant, DEFAULT_SHAPE);
  const want = Math.log(box.w / box.h);
  let best: Shape | null = null;
  let gap = Infinity;
  for (const s of allowedShapes(variant)) {
    const d = Math.abs(Math.log(s.w / s.h) - want);
    if (d < gap) {
      gap = d;
      best = s;
    }
  }
  return best!.id;
}

/** A box's aspect at about one megapixel, sides in multiples of 16. */
export function localSize(box: { w: number; h: number }, megapixels = 1, multiple = 16): { width: number; height: number } {
  const w = Math.max(1, box.w);
  const h = Math.max(1, box.h);
  const scale = Math.sqrt((Math.max(0.05, megapixels) * 1024 * 1024) / (w * h));
  const side = (v: number) => Math.max(multiple, Math.round((v * scale) / multiple) * multiple);
  return { width: side(w), height: side(h) };
}

export const MAX_COUNT = 8;
export const BIG_FRAME_PIXELS = 1_500_000;

/** 1..8; anything not a positive number is 1. */
export function clampCount(v: unknown): number {
  const n = typeof v === "number" && Number.isFinite(v) ? Math.trunc(v) : 0;
  return n > 0 ? Math.min(MAX_COUNT, n) : 1;
}

/** A local side clamped to 256..2048 in multiples of 8; null leaves the default. */
export function localSide(v: unknown): number | null {
  if (typeof v !== "number" || !Number.isFinite(v) || v <= 0) return null;
  return Math.min(2048, Math.max(256, Math.round(v / 8) * 8));
}

export const LOCAL_PRESETS: readonly Option[] = [
  { id: "1024x1024", label: "1024 × 1024 · квадрат" },
  { id: "1216x832", label: "1216 × 832 · альбом" },
  { id: "832x1216", label: "832 × 1216 · портрет" },
  { id: "1344x768", label: "1344 × 768 · 16:9" },
  { id: "768x1344", label: "768 × 1344 · 9:16" },
  { id: "1280x720", label: "1280 × 720 · HD" },
  { id: "720x1280", label: "720 × 1280 · HD вертикально" },
  { id: "1920x1080", label: "1920 × 1080 · Full HD" },
  { id: "1080x1920", label: "1080 × 1920 · Full HD вертикально" },
];
