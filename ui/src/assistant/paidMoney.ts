// Money of the paid AI service as the interface knows it: the balance and
// the token rate from the service's last answers that named them, price
// quotes, and the labels. No figure is ever guessed: without a rate there
// is no token amount, and labels show "—".
import { useSyncExternalStore } from "react";
import { aggApi, type AggModelCost, type AggPriceRequest } from "../core/native/agg";
import { t } from "../core/texts";
import { toAggError } from "./paidErrors";
import { tellAll } from "./listeners";

export const NO_FIGURE = "—";

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

type Listener = () => void;
let balance: number | null = null;
let rate: number | null = null;
const balanceListeners = new Set<Listener>();
const rateListeners = new Set<Listener>();

const tell = (listeners: Set<Listener>): void => tellAll(listeners);

export const knownBalance = (): number | null => balance;
export const knownRate = (): number | null => rate;

/** The balance in kopecks from an answer that named it; anything but a finite figure ≥ 0 is ignored. */
export function setBalance(kopecks: unknown): void {
  if (!finite(kopecks) || kopecks < 0) return;
  balance = kopecks;
  tell(balanceListeners);
  void ensureRate().catch(() => null);
}

/** Kopecks per QNT token; only a finite figure above 0 counts. */
export function setRate(kopecks: unknown): void {
  if (!finite(kopecks) || kopecks <= 0 || kopecks === rate) return;
  rate = kopecks;
  tell(rateListeners);
}

export function onBalance(listener: Listener): () => void {
  balanceListeners.add(listener);
  return () => balanceListeners.delete(listener);
}

export function onRate(listener: Listener): () => void {
  rateListeners.add(listener);
  return () => rateListeners.delete(listener);
}

// Formatting.

// Rounded at the decimal figure the number is written with: 1.005 gives 1.01, not the 1.00 of its binary value.
const hundredths = (n: number): number => Math.round(Number((n * 100).toPrecision(15))) / 100 || 0;

export const fmtTokens = (n: unknown): string => (finite(n) ? String(hundredths(n)) : NO_FIGURE);
export const fmtQnt = (n: unknown): string => `${fmtTokens(n)} QNT`;

/** Roubles of a kopeck amount: whole from 100 roubles on, with two decimals below. */
export function fmtRoubles(kopecks: unknown): string {
  if (!finite(kopecks)) return NO_FIGURE;
  const roubles = hundredths(kopecks / 100);
  return roubles >= 100 ? String(Math.round(roubles)) : roubles.toFixed(2);
}

/** Tokens of a kopeck amount at the known rate; null while the rate is unknown. */
export const tokensOf = (kopecks: unknown): number | null => (finite(kopecks) && rate !== null ? kopecks / rate : null);

export function spendLabel(kopecks: unknown, tokens?: number | null): { main: string } | null {
  const amount = finite(tokens) ? tokens : tokensOf(kopecks);
  return amount === null ? null : { main: fmtQnt(amount) };
}

export function priceLabel(tokens: unknown): string {
  if (!finite(tokens)) return NO_FIGURE;
  const text = fmtTokens(tokens);
  return text === "0" ? t("agg.price.less", { v0: "QNT" }) : `≈ ${text} QNT`;
}

/** The balance, the rate and the balance in QNT, for views. */
export interface PaidState {
  left: number | null;
  rate: number | null;
  known: boolean;
  tokens: number | null;
}

let shown: PaidState = { left: null, rate: null, known: false, tokens: null };
function paidState(): PaidState {
  if (shown.left !== balance || shown.rate !== rate)
    shown = { left: balance, rate, known: balance !== null, tokens: balance !== null && rate !== null ? balance / rate : null };
  return shown;
}
function subscribeBoth(listener: Listener): () => void {
  const a = onBalance(listener);
  const b = onRate(listener);
  return () => {
    a();
    b();
  };
}

export const usePaidState = (): PaidState => useSyncExternalStore(subscribeBoth, paidState);

// Prices.

export interface PriceQuote {
  priced: boolean;
  tokens: number;
  rateKopecks: number;
  kopecks: number;
  reason: string;
}

export interface PriceAsk {
  model: string;
  quality?: string | null;
  size?: string | null;
  shape?: string | null;
  references?: number | null;
}

export async function priceOf(ask: PriceAsk): Promise<PriceQuote> {
  const req: AggPriceRequest = {
    model: ask.model,
    quality: ask.quality ?? "",
    size: ask.size ?? "",
    shape: ask.shape ?? "",
    references: finite(ask.references) ? ask.references : 0,
  };
  let reply;
  try {
    reply = await aggApi.price(req);
  } catch (e) {
    throw toAggError(e);
  }
  setRate(reply.token_rate_kopecks);
  return {
    priced: reply.priced === true,
    tokens: finite(reply.tokens) ? reply.tokens : 0,
    rateKopecks: finite(reply.token_rate_kopecks) ? reply.token_rate_kopecks : 0,
    kopecks: finite(reply.price_kopecks) ? reply.price_kopecks : 0,
    reason: typeof reply.reason === "string" ? reply.reason : "",
  };
}

// The default picture request: the first family of the picture catalogue
// priced in tokens (GPT Image), its first variant, with the default
// quality, size and shape.
export const DEFAULT_PRICE_ASK: PriceAsk = { model: "gpt-image-25-sunburst", quality: "medium", size: "2K", shape: "16:9", references: 0 };

let rateAsked: Promise<number | null> | null = null;

/** The known rate, else one price request to learn it; callers at the same time share it. */
export function ensureRate(): Promise<number | null> {
  if (rate !== null) return Promise.resolve(rate);
  rateAsked ??= priceOf(DEFAULT_PRICE_ASK)
    .then(() => rate, () => null)
    .finally(() => {
      rateAsked = null;
    });
  return rateAsked;
}

export interface ModelStat {
  model: string;
  avg: number;
}

let stats: Promise<ModelStat[]> | null = null;

/** Average tokens per job by model, asked once per page life; a failure gives none. */
export function modelStats(): Promise<ModelStat[]> {
  stats ??= aggApi.modelStats().then(
    (list: AggModelCost[]) =>
      (Array.isArray(list) ? list : [])
        .filter((x) => typeof x?.model === "string" && finite(x.avg_tokens))
        .map((x) => ({ model: x.model, avg: x.avg_tokens })),
    () => [],
  );
  return stats;
}

/** Forgets what this page learnt; tests start from nothing. */
export function resetPaidMoney(): void {
  balance = null;
  rate = null;
  rateAsked = null;
  stats = null;
  tell(balanceListeners);
  tell(rateListeners);
}
