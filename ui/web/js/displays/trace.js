// A trace of the last seconds that moves one step to the left with every state push, drawn as
// a filled line that stands on (or hangs from) an edge of its well.
//
// Stroking the whole line again on every push is the most expensive drawing of the page (a
// jagged line with sharp joins rasters slowly), so the picture is kept in a ring of columns,
// each one step wide and drawn on its own, clipped, from the points around it. A push draws only
// the few columns near the newest point and the page copies the ring onto the display's canvas.
// The step is a whole number of device pixels and every column is drawn with the same numbers
// wherever and whenever it is drawn, so the picture built column by column over many pushes is
// exactly the picture drawn at once.

// How many readings the values ring keeps: more than any trace shows.
const capacity = 512;

export class ScrollingTrace {
  /** `points`: about how many readings the trace shows across its width. */
  constructor(points) {
    this.points = points;
    this.values = new Float32Array(capacity);
    // Readings taken so far; the newest is number `count - 1`.
    this.count = capacity;
    this.ring = null;
    this.key = "";
    // The newest reading the ring's picture shows, or -1 when it must be drawn afresh.
    this.drawnUpTo = -1;
    // The last reading that was not zero, and how many readings the trace shows.
    this.lastMoved = -Infinity;
    this.shown = capacity;
  }

  /** Takes the newest reading, a share 0..1 of the trace's height. */
  push(value) {
    if (value !== 0) this.lastMoved = this.count;
    this.values[this.count % capacity] = value;
    this.count += 1;
  }

  /** Every reading back to zero (a bypassed unit), drawn afresh next time. */
  reset() {
    this.values.fill(0);
    this.lastMoved = -Infinity;
    this.drawnUpTo = -1;
  }

  /** Whether every reading the trace shows is zero. */
  quiet() {
    return this.count - 1 - this.lastMoved >= this.shown;
  }

  /** Draws the trace onto `ctx` (whose transform is the display's) in the well from `x` to
      `x + w` (CSS pixels): a reading of 0 lies on the line `base`, one of 1 at `height` from it,
      below it when `down`, else above. `ratio` is the canvas's device pixels per CSS pixel. */
  draw(ctx, { x, w, base, height, down, ratio, fill, stroke, lineWidth }) {
    const x0 = Math.round(x * ratio), x1 = Math.round((x + w) * ratio), wPx = x1 - x0;
    if (wPx < 2) return;
    const step = Math.max(1, Math.round(wPx / (this.points - 1)));
    const lw = lineWidth * ratio;
    // Columns further than this from a point are untouched by its line and its join (a mitred
    // join reaches at most the miter limit times half the line's width).
    const reach = Math.ceil((10 * lw / 2 + lw) / step) + 1;
    const visible = Math.ceil(wPx / step);
    const columns = Math.min(capacity - 2 * reach - 4, visible + reach + 1);
    const ringW = columns * step, ringH = ctx.canvas.height;
    this.shown = columns + reach + 2;
    const key = `${step}|${wPx}|${ringH}|${base * ratio}|${height * ratio}|${down}|${lw}|${fill}|${stroke}`;
    if (!this.ring) this.ring = document.createElement("canvas");
    if (key !== this.key || this.ring.width !== ringW || this.ring.height !== ringH) {
      this.key = key;
      this.ring.width = ringW;
      this.ring.height = ringH;
      this.rctx = this.ring.getContext("2d");
      this.drawnUpTo = -1;
    }
    const newest = this.count - 1;
    // The columns are numbered by the reading at their right edge; those right of the newest
    // carry only the end of its line.
    const last = newest + reach;
    let first = this.drawnUpTo < 0 ? last - columns + 1 : Math.max(last - columns + 1, this.drawnUpTo - reach - 1);
    if (first <= last) {
      const r = this.rctx;
      r.setTransform(1, 0, 0, 1, 0, 0);
      r.fillStyle = fill;
      r.strokeStyle = stroke;
      r.lineWidth = lw;
      r.lineJoin = "miter";
      r.miterLimit = 10;
      const basePx = base * ratio, scale = (down ? 1 : -1) * height * ratio, oldest = newest - capacity + 1;
      for (let column = first; column <= last; ++column) {
        const left = (column % columns) * step;
        r.save();
        r.beginPath();
        r.rect(left, 0, step, ringH);
        r.clip();
        r.clearRect(left, 0, step, ringH);
        const from = Math.max(oldest, column - reach - 1), to = Math.min(newest, column + reach + 1);
        if (from <= to) {
          const at = (i) => left + (i - column + 1) * step;
          r.beginPath();
          r.moveTo(at(from), basePx);
          for (let i = from; i <= to; ++i) r.lineTo(at(i), basePx + this.values[i % capacity] * scale);
          r.lineTo(at(to), basePx);
          r.closePath();
          r.fill();
          r.stroke();
        }
        r.restore();
      }
      this.drawnUpTo = newest;
    }
    // The ring from the column left of the well's edge to the last one, copied pixel for pixel.
    const end = ((newest % columns) + 1) * step;
    let from = (((end - wPx) % ringW) + ringW) % ringW, left = wPx + reach * step, to = x0;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    while (left > 0) {
      const piece = Math.min(left, ringW - from);
      ctx.drawImage(this.ring, from, 0, piece, ringH, to, 0, piece, ringH);
      to += piece;
      left -= piece;
      from = 0;
    }
    ctx.restore();
  }
}
