// Typed calls of the view cache: rendered pieces of a composition kept by
// index and fingerprint, trimmed to the user's limit, least recently used
// first.
import { invoke } from "../bridge";

export interface ViewCacheEntry {
  index: number;
  hash: string;
  path: string;
  bytes: number;
}

export const viewCacheApi = {
  /** Moves the rendered file `src` into the cache; a limit of 0 or none trims nothing. */
  put: (comp: string, index: number, hash: string, src: string, limitBytes?: number | null) =>
    invoke<ViewCacheEntry>("view_cache_put", { comp, index, hash, src, limitBytes: limitBytes ?? null }),
  /** The composition's pieces by index. */
  list: (comp: string) => invoke<ViewCacheEntry[]>("view_cache_list", { comp }),
  /** One composition, or without it the whole cache; answers the bytes cleared. */
  clear: (comp?: string | null) => invoke<number>("view_cache_clear", { comp: comp ?? null }),
  size: () => invoke<number>("view_cache_size"),
  /** Marks a piece as just used. */
  touch: (path: string) => invoke<boolean>("view_cache_touch", { path }),
};
