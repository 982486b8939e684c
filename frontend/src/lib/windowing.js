// The maths of a windowed grid: of a long list laid out in rows of equal columns, only
// the rows in view (and a few beyond) are drawn; the rows above and below are stood in
// for by their height. Rows may differ in height: a drawn row's measured height counts,
// and an estimate stands in for every row not measured yet.

/**
 * Columns of a grid that fits as many columns of at least `minColumn` pixels as the
 * `width` allows, with `gap` between them (what CSS's `repeat(auto-fill, minmax(min, 1fr))`
 * does); at least one.
 */
export function columnCount(width, minColumn, gap) {
  if (!(width > 0) || !(minColumn > 0)) return 1;
  return Math.max(1, Math.floor((width + gap) / (minColumn + gap)));
}

/** Rows that `count` items take in `columns` columns. */
export function rowCount(count, columns) {
  return count > 0 ? Math.ceil(count / Math.max(1, columns)) : 0;
}

/**
 * The top of every row and the end of the last one: `tops[r]` is row r's top edge,
 * `tops[rows]` the grid's height plus one gap. `heightOf(r)` is row r's height.
 */
export function rowTops(rows, heightOf, gap) {
  const tops = new Float64Array(rows + 1);
  for (let r = 0; r < rows; r++) tops[r + 1] = tops[r] + heightOf(r) + gap;
  return tops;
}

/** Height of the whole grid from its row tops. */
export function gridHeight(tops, gap) {
  const rows = tops.length - 1;
  return rows > 0 ? tops[rows] - gap : 0;
}

/** The first row whose bottom edge lies below `y` (rows when none does). */
function firstRowEndingBelow(tops, gap, y) {
  let lo = 0;
  let hi = tops.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid + 1] - gap > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * The items to draw.
 *   count        items in the list
 *   columns      columns of the grid
 *   tops, gap    the rows' tops (rowTops) and the gap between rows
 *   scrollTop    how far the grid's top edge is scrolled above the view's top (negative
 *                while the grid starts further down in the view)
 *   viewport     the view's height
 *   overscan     rows drawn beyond each edge of the view
 * Returns { start, end, firstRow, lastRow, padTop, padBottom }: items [start, end) fill
 * rows firstRow..lastRow; padTop and padBottom are the heights that stand in for the rows
 * above and below them. A view scrolled past the grid's end (the list just shrank) shows
 * its last rows; a list with items always draws at least one row.
 */
export function visibleWindow({ count, columns, tops, gap, scrollTop, viewport, overscan = 0 }) {
  const rows = tops.length - 1;
  if (count <= 0 || rows <= 0) return { start: 0, end: 0, firstRow: 0, lastRow: -1, padTop: 0, padBottom: 0 };
  const height = gridHeight(tops, gap);
  const view = Math.max(0, viewport);
  const top = Math.max(0, Math.min(scrollTop, height - view));
  const bottom = Math.max(top, scrollTop + view);
  let firstRow = Math.min(firstRowEndingBelow(tops, gap, top), rows - 1);
  let lastRow = firstRow;
  while (lastRow + 1 < rows && tops[lastRow + 1] < bottom) lastRow++;
  firstRow = Math.max(0, firstRow - overscan);
  lastRow = Math.min(rows - 1, lastRow + overscan);
  return rowWindow(firstRow, lastRow, { count, columns, tops });
}

// The window of rows firstRow..lastRow: their items and the padding above and below.
function rowWindow(firstRow, lastRow, { count, columns, tops }) {
  const cols = Math.max(1, columns);
  return {
    start: firstRow * cols,
    end: Math.min(count, (lastRow + 1) * cols),
    firstRow,
    lastRow,
    padTop: tops[firstRow],
    padBottom: tops[tops.length - 1] - tops[lastRow + 1],
  };
}

/**
 * The window widened to hold `row` too (the row of the focused item, say, so that focus
 * stays on it while the view scrolls away), when that row is at most `reach` rows
 * beyond it; else the window as it was.
 */
export function includeRow(win, row, { count, columns, tops, reach }) {
  if (row === null || row === undefined || win.end <= win.start) return win;
  if (row >= win.firstRow && row <= win.lastRow) return win;
  if (row < win.firstRow - reach || row > win.lastRow + reach || row < 0 || row >= tops.length - 1) return win;
  return rowWindow(Math.min(win.firstRow, row), Math.max(win.lastRow, row), { count, columns, tops });
}

/**
 * Heights of rows as drawn, with an estimate for the rest: the mean of the heights
 * measured so far, or `fallback` before any. `reset` forgets the rows (the columns or the
 * list changed) but keeps the estimate.
 */
export function createRowHeights(fallback) {
  let measured = new Map();
  let sum = 0;
  let samples = 0;
  return {
    heightOf(row) {
      return measured.get(row) ?? (samples > 0 ? sum / samples : fallback);
    },
    /** Records a drawn row's height; true when it differs from what was assumed. */
    set(row, height) {
      const before = this.heightOf(row);
      if (!measured.has(row)) {
        sum += height;
        samples++;
      }
      measured.set(row, height);
      return Math.abs(before - height) >= 0.5;
    },
    reset() {
      measured = new Map();
    },
  };
}
