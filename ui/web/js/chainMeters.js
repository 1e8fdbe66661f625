// The chain tiles' level meters, painted together on one canvas laid over the list: a push then
// changes one picture instead of some fifty boxes that the browser would repaint, layer and
// composite one by one. Each tile keeps its two meter elements: they are the meters' wells, and
// they carry the meters' names and values for assistive technology. The canvas lies in the
// list's scrolled content, so it scrolls with the tiles; a meter out of view is not painted
// until it is seen again.
// The picture is the one the meter boxes showed: the level's gradient squeezed into the bar, the
// bar and the held peak line in whole device pixels of the meter's length, the peak line in the
// hot colour near full scale, clipped to the well's rounded corners.

import { el } from "./dom.js";
import { Meter, pageScale } from "./meters.js";
import { colours, levelGradient } from "./displays/canvas.js";

// The meter boxes' look (main.css, .meter): corner radius and the peak line, in CSS pixels.
const cornerRadius = 2;
const peakLine = 1;
const peakColour = "rgba(255, 255, 255, 0.7)";

/** A chain tile's level meter: its element is the well, the canvas paints what moves. */
export class PaintedMeter extends Meter {
  constructor(label, painter) {
    super(label, "v", "tile__meter");
    this.node.replaceChildren();
    this.painter = painter;
    // What the canvas shows (null: nothing painted yet).
    this.painted = { bar: null, peak: null, hot: false, none: false };
    // Painted at the drag's opacity while its tile is dragged.
    this.alpha = 1;
    this.paints = 0;
    painter.add(this);
  }

  show() {
    const want = this.want, painted = this.painted;
    if (this.step(want.fraction) !== painted.bar || this.step(want.peak) !== painted.peak
      || want.hot !== painted.hot || want.none !== painted.none) this.painter.due(this);
    if (want.db !== null) this.valuenow.take(want.db.toFixed(1));
  }

  resized(entry) {
    super.resized(entry);
    this.painter.moved();
  }

  destroy() {
    super.destroy();
    this.painter.remove(this);
  }
}

export class MeterCanvas {
  /** Lays the canvas over `list`, the chain's scrolling list of tiles. */
  constructor(list) {
    this.list = list;
    this.canvas = el("canvas.chain__meters");
    this.ctx = this.canvas.getContext("2d");
    // The list holds tiles; the canvas's holder stays its last child and takes no grid cell.
    this.node = el("li.chain__meters-layer", { role: "presentation", "aria-hidden": "true" }, this.canvas);
    list.append(this.node);
    this.meters = new Set();
    this.waiting = new Set();
    this.boxes = new Map();
    this.measured = false;
    this.pixels = 1;
    this.frame = 0;
    const moved = () => this.moved();
    if (typeof ResizeObserver === "function") new ResizeObserver(moved).observe(list);
    // Tiles added, taken out, moved, or a drop place shown while dragging.
    if (typeof MutationObserver === "function") new MutationObserver(moved).observe(list, { childList: true });
    window.addEventListener("resize", moved);
  }

  add(meter) {
    this.meters.add(meter);
    this.moved();
  }

  remove(meter) {
    this.meters.delete(meter);
    this.waiting.delete(meter);
    this.boxes.delete(meter);
  }

  /** Paints the meter in the next frame. */
  due(meter) {
    this.waiting.add(meter);
    this.schedule();
  }

  /** The meters' places may have changed: they are measured again and all painted afresh. */
  moved() {
    this.measured = false;
    this.schedule();
  }

  schedule() {
    if (!this.frame) this.frame = requestAnimationFrame(() => this.paint());
  }

  /** Every meter's box in device pixels of the canvas, and the canvas sized to hold them. Reads
      the layout, so it runs only after something moved. */
  measure() {
    this.measured = true;
    this.boxes.clear();
    const origin = this.canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    let right = 0, bottom = 0;
    for (const meter of this.meters) {
      const r = meter.node.getBoundingClientRect();
      if (!r.width || !r.height) continue;
      const x = Math.round((r.left - origin.left) * ratio), y = Math.round((r.top - origin.top) * ratio);
      const box = { x, y, w: Math.round((r.right - origin.left) * ratio) - x, h: Math.round((r.bottom - origin.top) * ratio) - y };
      this.boxes.set(meter, box);
      right = Math.max(right, box.x + box.w);
      bottom = Math.max(bottom, box.y + box.h);
    }
    // Device pixels per CSS pixel of the list: the screen's density times the page's fit scale.
    const pixels = ratio * pageScale();
    this.pixels = pixels;
    if (this.canvas.width !== right || this.canvas.height !== bottom) {
      this.canvas.width = right;
      this.canvas.height = bottom;
      this.canvas.style.width = `${right / pixels}px`;
      this.canvas.style.height = `${bottom / pixels}px`;
    } else {
      this.ctx.clearRect(0, 0, right, bottom);
    }
    for (const meter of this.meters) meter.painted.bar = null;
  }

  paint() {
    this.frame = 0;
    const all = !this.measured;
    if (all) this.measure();
    const list = all ? Array.from(this.meters) : Array.from(this.waiting);
    this.waiting.clear();
    const ctx = this.ctx, c = colours();
    for (const meter of list) {
      const box = this.boxes.get(meter);
      if (!box || (!all && !meter.visible)) continue;
      const want = meter.want, painted = meter.painted;
      const { x, y, w, h } = box;
      // Whole device pixels of the meter's length, as the boxes moved.
      const bar = Math.round(want.fraction * h), peak = Math.round(want.peak * h);
      ctx.clearRect(x, y, w, h);
      ctx.save();
      ctx.globalAlpha = meter.alpha;
      ctx.beginPath();
      ctx.roundRect(x, y, w, h, cornerRadius * this.pixels);
      ctx.clip();
      if (bar > 0) {
        ctx.fillStyle = levelGradient(ctx, y + h - bar, bar);
        ctx.fillRect(x, y + h - bar, w, bar);
      }
      if (!want.none) {
        const line = peakLine * this.pixels;
        ctx.fillStyle = want.hot ? c.hot : peakColour;
        ctx.fillRect(x, y + h - peak - line, w, line);
      }
      ctx.restore();
      painted.bar = meter.step(want.fraction);
      painted.peak = meter.step(want.peak);
      painted.hot = want.hot;
      painted.none = want.none;
      meter.paints += 1;
    }
  }
}
