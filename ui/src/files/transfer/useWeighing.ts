// A weighing that runs 120 ms after its inputs last changed; an answer that
// arrives after a newer change is dropped.
import { useEffect, useState } from "react";

export const WEIGH_DELAY_MS = 120;

export function useWeighing<T>(weigh: (() => Promise<T>) | null, deps: readonly unknown[]): T | null {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    setValue(null);
    if (!weigh) return;
    let live = true;
    const timer = setTimeout(() => {
      weigh().then(
        (v) => live && setValue(v),
        () => live && setValue(null),
      );
    }, WEIGH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, deps); // eslint-disable-line react-hooks/exhaustive-deps
  return value;
}
