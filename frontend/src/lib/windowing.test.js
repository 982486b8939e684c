import { describe, expect, it } from 'vitest';
import { columnCount, createRowHeights, gridHeight, includeRow, rowCount, rowTops, visibleWindow } from './windowing.js';

const GAP = 10;
const even = (rows, height = 100) => rowTops(rows, () => height, GAP);

/** The window of `count` items in `columns` columns of 100 px rows (110 px apart). */
function windowOf(count, columns, scrollTop, viewport, overscan = 0, tops = even(rowCount(count, columns))) {
  return visibleWindow({ count, columns, tops, gap: GAP, scrollTop, viewport, overscan });
}

describe('columnCount', () => {
  it.each([
    // width, min column, gap, columns
    [0, 304, 14, 1],
    [303, 304, 14, 1],
    [304, 304, 14, 1],
    [621, 304, 14, 1],
    [622, 304, 14, 2],
    [1000, 304, 14, 3],
    [1300, 304, 14, 4],
    [500, 0, 14, 1],
    [Number.NaN, 304, 14, 1],
  ])('%d px wide with columns of %d px and %d px gaps: %d', (width, min, gap, columns) => {
    expect(columnCount(width, min, gap)).toBe(columns);
  });
});

describe('rowTops and gridHeight', () => {
  it('puts each row below the one before with a gap, and measures the grid without a trailing gap', () => {
    const heights = [100, 150, 80];
    const tops = rowTops(3, (r) => heights[r], GAP);
    expect([...tops]).toEqual([0, 110, 270, 360]);
    expect(gridHeight(tops, GAP)).toBe(350);
    expect(gridHeight(rowTops(0, () => 100, GAP), GAP)).toBe(0);
  });
});

describe('visibleWindow', () => {
  it('draws nothing for an empty list', () => {
    expect(windowOf(0, 3, 0, 800)).toEqual({ start: 0, end: 0, firstRow: 0, lastRow: -1, padTop: 0, padBottom: 0 });
    expect(windowOf(0, 3, 500, 800, 2).end).toBe(0);
  });

  it('draws every item of a list shorter than the view, without padding', () => {
    expect(windowOf(5, 3, 0, 800, 2)).toEqual({ start: 0, end: 5, firstRow: 0, lastRow: 1, padTop: 0, padBottom: 0 });
  });

  it('draws the rows in view and the overscan around them, padded by the rows left out', () => {
    // 100 items, 4 columns: 25 rows at 110 px; the view shows 500..900.
    const w = windowOf(100, 4, 500, 400);
    // Row 4 spans 440..540 (in view), row 8 starts at 880 (in view), row 9 at 990 (not).
    expect(w).toMatchObject({ firstRow: 4, lastRow: 8, start: 16, end: 36 });
    expect(w.padTop).toBe(440);
    expect(w.padBottom).toBe(25 * 110 - 9 * 110);
    expect(windowOf(100, 4, 500, 400, 2)).toMatchObject({ firstRow: 2, lastRow: 10, start: 8, end: 44, padTop: 220 });
  });

  it('treats a row that ends at the view\'s top edge as out of view, and one in a gap as well', () => {
    // Row 0 ends at 100; the gap runs to 110.
    expect(windowOf(40, 4, 100, 100).firstRow).toBe(1);
    expect(windowOf(40, 4, 105, 100).firstRow).toBe(1);
    expect(windowOf(40, 4, 99, 100).firstRow).toBe(0);
  });

  it('stops the overscan at the list\'s edges and ends on a short last row', () => {
    const w = windowOf(10, 4, 0, 1000, 5);
    expect(w).toMatchObject({ firstRow: 0, lastRow: 2, start: 0, end: 10, padTop: 0, padBottom: 0 });
  });

  it('counts a grid that starts further down the view from its own top edge', () => {
    // The grid's top is 300 px below the view's top: rows up to 400 px into the grid show.
    expect(windowOf(100, 2, -300, 700)).toMatchObject({ firstRow: 0, lastRow: 3 });
    // Entirely below the view: still its first row, ready to be scrolled to.
    expect(windowOf(100, 2, -2000, 700)).toMatchObject({ firstRow: 0, lastRow: 0, start: 0, end: 2 });
  });

  it('shows the last rows when the list shrank under a view scrolled further down', () => {
    // 1000 items in 4 columns scrolled to 20,000 px; a search leaves 9 items (3 rows).
    const w = windowOf(9, 4, 20000, 400);
    expect(w).toMatchObject({ firstRow: 0, lastRow: 2, start: 0, end: 9, padTop: 0, padBottom: 0 });
    // 100 items (25 rows, 2740 px) under a view at 20,000 px: the last 400 px.
    expect(windowOf(100, 4, 20000, 400)).toMatchObject({ firstRow: 21, lastRow: 24, start: 84, end: 100 });
  });

  it('follows a change of the column count: the same scroll position holds other items', () => {
    const narrow = windowOf(100, 2, 1100, 400);
    const wide = windowOf(100, 5, 1100, 400);
    expect(narrow).toMatchObject({ firstRow: 10, lastRow: 13, start: 20, end: 28 });
    expect(wide).toMatchObject({ firstRow: 10, lastRow: 13, start: 50, end: 70 });
    // Fewer rows once wider: a view near the old end shows the new end.
    expect(windowOf(100, 5, 5000, 400)).toMatchObject({ lastRow: 19, end: 100 });
  });

  it('places rows of differing heights by their own heights', () => {
    const heights = [100, 300, 100, 100, 100];
    const tops = rowTops(5, (r) => heights[r], GAP);
    // Row 1 spans 110..410 and row 2 420..520: a view of 350..450 holds both, one of 350..410 row 1 only.
    expect(windowOf(15, 3, 350, 100, 0, tops)).toMatchObject({ firstRow: 1, lastRow: 2, start: 3, end: 9, padTop: 110 });
    expect(windowOf(15, 3, 350, 60, 0, tops)).toMatchObject({ firstRow: 1, lastRow: 1 });
  });
});

describe('includeRow', () => {
  const tops = even(25);
  const win = windowOf(100, 4, 1100, 400); // rows 10..13
  const widen = (row, reach = 5) => includeRow(win, row, { count: 100, columns: 4, tops, reach });

  it('widens the window to a row above or below it within reach', () => {
    expect(widen(7)).toMatchObject({ firstRow: 7, lastRow: 13, start: 28, end: 56, padTop: 770 });
    expect(widen(18)).toMatchObject({ firstRow: 10, lastRow: 18, start: 40, end: 76, padBottom: 6 * 110 });
  });

  it('leaves the window as it is for a row inside it, out of reach, outside the list or none', () => {
    for (const row of [10, 12, 13, 4, 19, 25, -1, null, undefined]) expect(widen(row)).toBe(win);
  });
});

describe('createRowHeights', () => {
  it('estimates rows not drawn yet from the mean of those measured, and keeps it across a reset', () => {
    const heights = createRowHeights(200);
    expect(heights.heightOf(7)).toBe(200);
    expect(heights.set(0, 100)).toBe(true);
    expect(heights.set(1, 140)).toBe(true);
    expect(heights.heightOf(0)).toBe(100);
    expect(heights.heightOf(5)).toBe(120);
    expect(heights.set(1, 140)).toBe(false);
    heights.reset();
    expect(heights.heightOf(0)).toBe(120);
    expect(heights.set(0, 120)).toBe(false);
  });
});
