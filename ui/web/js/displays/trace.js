// A trace of the last seconds that moves one step to the left with every state push, drawn as
// a filled line that stands on (or hangs from) an edge of its well.
//
// Stroking the whole line again on every push is the most expensive drawing of the page (a
// jagged line with sharp joins rasters slowly), so the picture is kept in a ring of columns, a
// few steps wide each and each drawn on its own, clipped, from the readings around it. A push
// draws only the few columns near the newest reading and the page copies the ring onto the
// display's canvas. The step is a whole number of device pixels and every column is drawn with
// the same numbers wherever and whenever it is drawn, so the picture built column by column over
// many pushes is exactly the picture drawn at once.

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
    // Readings further than this many steps from a column leave it untouched: neither their
    // line nor their join reaches it (a mitred join reaches at most the miter limit times half
    // the line's width).
    const reach = Math.ceil((10 * lw / 2 + lw) / step) + 1;
    // A column is `span` steps wide, about 16 device pixels: wide enough that a push redraws
    // only a few of them, narrow enough that each stays a short line.
    const span = Math.max(1, Math.round(16 / step)), columnW = span * step;
    const columns = Math.ceil(wPx / columnW) + Math.ceil(reach / span) + 2;
    const ringW = columns * columnW, ringH = ctx.canvas.height;
    if (columns * span + 2 * reach + 4 > capacity) return;
    this.shown = columns * span + reach + 2;
    const key = `${step}|${wPx}|${ringH}|${base * ratio}|${height * ratio}|${down}|${lw}|${fill}|${stroke}`;
    if (!this.ring) this.ring = document.createElement("canvas");
    if (key !== this.key || this.ring.width !== ringW || this.ring.height !== ringH) {
      this.key = key;
      this.ring.width = ringW;
      this.ring.height = ringH;
      this.rctx = this.ring.getContext("2d");
      this.drawnUpTo = -1;
    }
    // Column j holds readings j * span to (j + 1) * span, and draws every reading within reach
    // of it. A push redraws the columns within reach of the reading that was newest before
    // (where the line used to end) and those up to the end of the new newest one's line.
    const newest = this.count - 1;
    const last = Math.floor((newest + reach + 1) / span);
    const first = this.drawnUpTo < 0 ? last - columns + 1
      : Math.max(last - columns + 1, Math.ceil((this.drawnUpTo - reach - 1) / span) - 1);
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
        const left = (column % columns) * columnW, start = column * span;
        r.save();
        r.beginPath();
        r.rect(left, 0, columnW, ringH);
        r.clip();
        r.clearRect(left, 0, columnW, ringH);
        const from = Math.max(oldest, start - reach - 1), to = Math.min(newest, start + span + reach + 1);
        if (from <= to) {
          const at = (i) => left + (i - start) * step;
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
    // The ring from the well's left edge to the end of the newest reading's line, copied pixel
    // for pixel; reading i lies at i steps into the ring, around and around.
    const end = (newest * step) % ringW;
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
