// Level and reduction meters painted together on one canvas per panel (the chain's tiles, the
// opened unit, the rack's levels, the sends): a push then changes one picture instead of a
// group of boxes that the browser would repaint, layer and composite one by one. Each meter keeps
// its element: it is the meter's well, and it carries the meter's name and value for assistive
// technology. The canvas lies in its panel's content (a scrolled list's scrolled content), so it
// moves and scrolls with the meters; a meter out of view is not painted until it is seen again.
// The picture is the one the meter boxes showed: a level's gradient squeezed into the bar, a
// reduction's bar in its own colour falling from the top (or growing from the left), the bar and
// the held peak line in whole device pixels of the meter's length, a level's peak line in the hot
// colour near full scale, cut to the well's rounded corners. The panel's changing numbers are
// drawn on the same canvas (paintedText.js).

import { el } from "./dom.js";
import { isReading } from "./format.js";
import { Meter, pageScale, reductionDepth } from "./meters.js";
import { colours, forgetTextSettings, unitLevelGradient } from "./displays/canvas.js";
import { PaintedText, drawText, onFontsLoaded } from "./paintedText.js";

// The meter boxes' look (main.css, .meter): corner radius and the peak line, in CSS pixels.
const cornerRadius = 2;
const peakLine = 1;
const peakColour = "rgba(255, 255, 255, 0.7)";

/** A meter whose element is the well; its canvas paints what moves. `reduction` meters show a
    cut: their bar is drawn from the top (or the left) in the reduction colour. */
export class PaintedMeter extends Meter {
  constructor(label, painter, { orientation = "v", className = "", reduction = false } = {}) {
    super(label, orientation, className);
    this.node.replaceChildren();
    this.reduction = reduction;
    this.painter = painter;
    // What the canvas shows (null: nothing painted yet).
    this.painted = { bar: null, peak: null, hot: false, none: false };
    // Painted at the drag's opacity while its tile is dragged.
    this.alpha = 1;
    this.paints = 0;
    painter.add(this);
  }

  /** Shows a level in dB, or for a reduction meter a cut in dB (0 at rest, −24 fills it); null or
      missing shows an empty meter. */
  setDb(db) {
    if (!this.reduction) return super.setDb(db);
    const reading = isReading(db);
    this.want.none = !reading;
    this.setFraction(reductionDepth(db), reading ? db : null);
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

/** Fills the part of the rectangle (x, y, w, h) that lies in the well `box`, whose corners have
    radius `r`: what a clip to the well gives. The rectangle spans the well across (`vertical`: its
    width). Where each of the rectangle's ends lies on the well's end or clear of its corners, that
    part is a rectangle with the well's corners at those ends, filled as one shape, which costs far
    less than a clip; only an end within a corner's reach takes the clip. `shade`, when given, is
    the transform the fill style is drawn under (the shape itself stays in the canvas's pixels). */
function fillInWell(ctx, box, vertical, x, y, w, h, r, shade = null) {
  const start = vertical ? y : x, end = vertical ? y + h : x + w;
  const from = vertical ? box.y : box.x, to = vertical ? box.y + box.h : box.x + box.w;
  const lo = Math.max(start, from), hi = Math.min(end, to);
  if (hi <= lo) return;
  const atStart = lo === from, atEnd = hi === to;
  const rect = vertical ? [x, lo, w, hi - lo] : [lo, y, hi - lo, h];
  const shaped = (atStart || lo >= from + r) && (atEnd || hi <= to - r) && hi - lo >= (atStart ? r : 0) + (atEnd ? r : 0);
  if (!shaped) {
    ctx.save();
    ctx.beginPath();
    ctx.roundRect(box.x, box.y, box.w, box.h, r);
    ctx.clip();
  }
  ctx.beginPath();
  if (shaped && (atStart || atEnd)) {
    const s = atStart ? r : 0, e = atEnd ? r : 0;
    // Corners clockwise from the top left.
    ctx.roundRect(...rect, vertical ? [s, s, e, e] : [s, e, e, s]);
  } else {
    ctx.rect(...rect);
  }
  if (shade) ctx.setTransform(...shade);
  ctx.fill();
  if (shaped) ctx.setTransform(1, 0, 0, 1, 0, 0);
  else ctx.restore();
}

// The canvases due for painting, painted together in the next animation frame.
const dueCanvases = new Set();
let frameAsked = 0;

function paintDue() {
  frameAsked = 0;
  const due = Array.from(dueCanvases);
  dueCanvases.clear();
  for (const painter of due) painter.paint();
}

/** The canvas a panel's meters are painted on. It is laid in `container` (which must be a
    positioned element: the canvas is placed against its padding box) inside `holder`, an empty
    element of no size that the container's layout takes no notice of; `watch` lists elements
    whose change of size moves meters without resizing them. */
export class MeterCanvas {
  constructor(container, { holder = "div", watch = [] } = {}) {
    this.container = container;
    this.canvas = el("canvas.meters-canvas");
    this.ctx = this.canvas.getContext("2d");
    this.node = el(`${holder}.meters-layer`, { role: "presentation", "aria-hidden": "true" }, this.canvas);
    container.append(this.node);
    this.meters = new Set();
    this.waiting = new Set();
    // The panel's changing numbers, drawn here too, and where each is drawn.
    this.texts = new Set();
    this.textsWaiting = new Set();
    this.looks = new Map();
    this.boxes = new Map();
    this.measured = false;
    this.pixels = 1;
    const moved = () => this.moved();
    if (typeof ResizeObserver === "function") {
      this.sizes = new ResizeObserver(moved);
      for (const node of [container, ...watch]) this.sizes.observe(node);
    }
    // Elements added, taken out or moved (a chain tile dragged, a send moved, a row shown).
    if (typeof MutationObserver === "function") new MutationObserver(moved).observe(container, { childList: true });
    window.addEventListener("resize", moved);
    onFontsLoaded(moved);
  }

  /** A number drawn on this canvas in `node`'s box (see PaintedText). */
  text(node) {
    const text = new PaintedText(node, (t) => {
      this.textsWaiting.add(t);
      this.schedule();
    });
    this.texts.add(text);
    this.sizes?.observe(node);
    this.moved();
    return text;
  }

  /** Moves with `node` as well: its size changing moves some meters without resizing them. */
  watch(node) {
    this.sizes?.observe(node);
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

  /** Stops drawing a number (its element is taken off the page). */
  removeText(text) {
    this.texts.delete(text);
    this.textsWaiting.delete(text);
    this.looks.delete(text);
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
    if (dueCanvases.has(this)) return;
    dueCanvases.add(this);
    if (!frameAsked) frameAsked = requestAnimationFrame(paintDue);
  }

  /** Every meter's box in device pixels of the canvas, and the canvas placed and sized to hold
      them and no more. Reads the layout, so it runs only after something moved. */
  measure() {
    this.measured = true;
    this.boxes.clear();
    const origin = this.node.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const found = [];
    let left = Infinity, top = Infinity, right = 0, bottom = 0;
    for (const meter of this.meters) {
      const r = meter.node.getBoundingClientRect();
      if (!r.width || !r.height) continue;
      // The wells in whole device pixels of the window, where the browser draws them.
      const x = Math.round(r.left * ratio), y = Math.round(r.top * ratio);
      const box = { x, y, w: Math.round(r.right * ratio) - x, h: Math.round(r.bottom * ratio) - y };
      found.push([meter, box]);
      left = Math.min(left, box.x);
      top = Math.min(top, box.y);
      right = Math.max(right, box.x + box.w);
      bottom = Math.max(bottom, box.y + box.h);
    }
    // The numbers' boxes widen the canvas by whole CSS pixels of the page where they can, so that
    // the canvas keeps the meters' place within a CSS pixel: the browser may set a box (and the
    // canvas) that lies between two on the next one.
    const whole = Math.round(ratio * pageScale());
    const step = found.length && Math.abs(ratio * pageScale() - whole) < 1e-6 ? whole : 1;
    const widen = (by, edge) => Math.ceil(Math.max(0, by - edge) / step) * step;
    this.looks.clear();
    for (const text of this.texts) {
      const look = text.measure();
      if (!look) continue;
      const box = { x: Math.floor(look.boxLeft * ratio), y: Math.floor(look.top * ratio) };
      box.w = Math.ceil(look.boxRight * ratio) - box.x;
      box.h = Math.ceil(look.bottom * ratio) - box.y;
      this.looks.set(text, { look, box });
      if (left === Infinity) {
        left = box.x;
        top = box.y;
        right = box.x + box.w;
        bottom = box.y + box.h;
      }
      left -= widen(left, box.x);
      top -= widen(top, box.y);
      right += widen(box.x + box.w, right);
      bottom += widen(box.y + box.h, bottom);
    }
    if (!found.length && !this.looks.size) left = top = right = bottom = 0;
    // The canvas covers the joint box; boxes are kept in its own pixels.
    for (const [meter, box] of found) {
      box.x -= left;
      box.y -= top;
      this.boxes.set(meter, box);
    }
    for (const { box } of this.looks.values()) {
      box.x -= left;
      box.y -= top;
    }
    this.origin = { left, top, ratio };
    // Device pixels per CSS pixel of the container: the screen's density times the page's fit
    // scale.
    const pixels = ratio * pageScale();
    this.pixels = pixels;
    const width = right - left, height = bottom - top, style = this.canvas.style;
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
      forgetTextSettings(this.ctx);
      style.width = `${width / pixels}px`;
      style.height = `${height / pixels}px`;
    } else {
      this.ctx.clearRect(0, 0, width, height);
    }
    // The holder's corner need not lie on a whole device pixel (a centred panel): the canvas is
    // placed from it so that its own corner does.
    const at = (v) => `${v / pixels}px`;
    const dx = at(left - origin.left * ratio), dy = at(top - origin.top * ratio);
    if (style.left !== dx) style.left = dx;
    if (style.top !== dy) style.top = dy;
    for (const meter of this.meters) meter.painted.bar = null;
  }

  paint() {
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
      const vertical = meter.orientation === "v";
      const length = vertical ? h : w;
      // Whole device pixels of the meter's length, as the boxes moved.
      const bar = Math.round(want.fraction * length), peak = Math.round(want.peak * length);
      const line = Math.max(1, Math.round(peakLine * this.pixels));
      ctx.clearRect(x, y, w, h);
      ctx.globalAlpha = meter.alpha;
      const r = cornerRadius * this.pixels;
      // A level rises from the bottom (or grows from the left); a reduction falls from the top.
      const fromTop = meter.reduction && vertical;
      if (bar > 0) {
        if (meter.reduction) {
          ctx.fillStyle = c.gr;
          if (!vertical) fillInWell(ctx, box, false, x, y, bar, h, r);
          else fillInWell(ctx, box, true, x, y, w, bar, r);
        } else {
          // The gradient squeezed into the bar.
          ctx.fillStyle = unitLevelGradient(ctx, vertical);
          if (!vertical) fillInWell(ctx, box, false, x, y, bar, h, r, [bar, 0, 0, 1, x, 0]);
          else fillInWell(ctx, box, true, x, y + h - bar, w, bar, r, [1, 0, 0, bar, 0, y + h - bar]);
        }
      }
      // The held peak line lies just past the bar's end.
      if (!want.none) {
        ctx.fillStyle = want.hot ? c.hot : peakColour;
        if (!vertical) fillInWell(ctx, box, false, x + peak, y, line, h, r);
        else if (fromTop) fillInWell(ctx, box, true, x, y + peak, w, line, r);
        else fillInWell(ctx, box, true, x, y + h - peak - line, w, line, r);
      }
      ctx.globalAlpha = 1;
      painted.bar = meter.step(want.fraction);
      painted.peak = meter.step(want.peak);
      painted.hot = want.hot;
      painted.none = want.none;
      meter.paints += 1;
    }
    this.paintTexts(all);
  }

  paintTexts(all) {
    const list = all ? Array.from(this.texts) : Array.from(this.textsWaiting);
    this.textsWaiting.clear();
    const ctx = this.ctx, { left, top, ratio } = this.origin || { left: 0, top: 0, ratio: 1 };
    for (const text of list) {
      const placed = this.looks.get(text);
      if (!placed) continue;
      const { box, look } = placed;
      ctx.clearRect(box.x, box.y, box.w, box.h);
      drawText(ctx, text.text, look, { originX: left / ratio, originY: top / ratio, scale: ratio, fontScale: this.pixels, shadowScale: this.pixels, alpha: text.alpha });
    }
  }
}
