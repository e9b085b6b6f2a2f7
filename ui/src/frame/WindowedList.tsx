// A scrolling list of fixed-height rows that draws only the rows in view (and
// a few around them): a folder of tens of thousands of entries costs what a
// screenful costs. The rows stay in the normal flow between two spacers, so
// their own styles (flex rows, fixed heights) need not change.
import {
  useCallback,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type HTMLAttributes,
  type ReactNode,
  type Ref,
} from "react";

export interface WindowedListHandle {
  /** Scrolls the least needed to bring the row fully into view. */
  scrollToIndex: (index: number) => void;
}

export interface WindowedListProps extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  count: number;
  /** Every row's height in pixels, as its style gives it. */
  rowHeight: number;
  renderRow: (index: number) => ReactNode;
  /** Rows drawn beyond each edge of the view. */
  overscan?: number;
  /** Held at the top of the view above the rows (a search field), inside the scrolling box. */
  head?: ReactNode;
  /** Drawn after the rows (an empty-folder note). */
  after?: ReactNode;
  /** Told the list's inner width whenever it is measured: a grid sets its columns by it. */
  onWidth?: (width: number) => void;
  ref?: Ref<WindowedListHandle>;
}

// Before the list is measured (or where nothing lays it out) a screenful is assumed.
const UNMEASURED = 800;

/** The first and the past-the-last row to draw for a scroll position and a view height. */
export function windowRange(count: number, rowHeight: number, top: number, height: number, overscan: number): [number, number] {
  if (count <= 0 || rowHeight <= 0) return [0, 0];
  const view = height > 0 ? height : UNMEASURED;
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const last = Math.min(count, Math.ceil((top + view) / rowHeight) + overscan);
  return [Math.min(first, last), last];
}

/** The scroll position that shows the row whole, moving as little as it can; null when it is shown already. */
export function scrollFor(index: number, rowHeight: number, top: number, height: number, pad = 0): number | null {
  const rowTop = pad + index * rowHeight;
  const rowBottom = rowTop + rowHeight;
  if (rowTop < top) return rowTop;
  if (height > 0 && rowBottom > top + height) return rowBottom - height;
  return null;
}

/** The height the rows are seen in: the box's, less the head held over them; 0 while not laid out. */
function rowsHeight(el: HTMLElement, head: HTMLElement | null): number {
  if (el.clientHeight <= 0) return 0;
  return Math.max(1, el.clientHeight - (head?.offsetHeight ?? 0));
}

export function WindowedList({ count, rowHeight, renderRow, overscan = 8, head, after, onWidth, ref, onScroll, ...rest }: WindowedListProps) {
  const box = useRef<HTMLDivElement>(null);
  const headBox = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  const widthTo = useRef(onWidth);
  widthTo.current = onWidth;
  const lastWidth = useRef(-1);

  const measure = useCallback(() => {
    const el = box.current;
    if (!el) return;
    // Told only on a change: a scroll must not draw the host again.
    if (el.clientWidth !== lastWidth.current) {
      lastWidth.current = el.clientWidth;
      widthTo.current?.(el.clientWidth);
    }
    const height = rowsHeight(el, headBox.current);
    setView((v) => (v.top === el.scrollTop && v.height === height ? v : { top: el.scrollTop, height }));
  }, []);

  useLayoutEffect(() => {
    measure();
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    if (headBox.current) watch.observe(headBox.current);
    return () => watch.disconnect();
  }, [measure]);

  // A shorter list may leave the scroll position past its end: the browser clamps it, the window follows.
  useLayoutEffect(measure, [count, measure]);

  useImperativeHandle(
    ref,
    () => ({
      scrollToIndex: (index: number) => {
        const el = box.current;
        if (!el || index < 0 || index >= count) return;
        const pad = parseFloat(getComputedStyle(el).paddingTop) || 0;
        const height = rowsHeight(el, headBox.current) || UNMEASURED;
        const next = scrollFor(index, rowHeight, el.scrollTop, height, pad);
        if (next === null) return;
        el.scrollTop = next;
        // The window follows at once; the scroll event that comes after measures again.
        setView({ top: next, height });
      },
    }),
    [count, rowHeight, measure],
  );

  const [first, last] = windowRange(count, rowHeight, view.top, view.height, overscan);
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i += 1) rows.push(renderRow(i));
  return (
    <div
      {...rest}
      ref={box}
      data-window={`${first}:${last}`}
      onScroll={(e) => {
        measure();
        onScroll?.(e);
      }}
    >
      {head !== undefined && (
        <div ref={headBox} style={{ position: "sticky", top: 0, zIndex: 1 }}>
          {head}
        </div>
      )}
      <div style={{ height: first * rowHeight }} aria-hidden="true" />
      {rows}
      <div style={{ height: (count - last) * rowHeight }} aria-hidden="true" />
      {after}
    </div>
  );
}
