// What every unit display shares: a canvas kept sharp at the editor's scale, redraws only when
// the values it draws changed (at most once per frame, and less often in low-CPU mode), the
// reduce-motion setting, and the small numeric helpers that keep bad readings off the canvas.

import { el } from "../dom.js";
import { HeldNumbers } from "../pace.js";

// A state push arrives 20 times a second; low-CPU mode draws moving meters and spectra at most
// about five times a second.
const lowCpuIntervalMs = 200;

/** The page's display settings: the preferences `lowCpu` and `reduceMotion`, and the system's
    own reduced-motion wish. */
export const displaySettings = {
  lowCpu: false,
  reduceMotion: false,
  systemReducedMotion: typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches,
  get calm() { return this.reduceMotion || this.systemReducedMotion; },
};

/** Counters the tests and the bench read: canvas redraws since the page started. */
export const displayStats = { draws: 0 };

export function isNum(value) {
  return typeof value === "number" && Number.isFinite(value);
}

export function clamp(value, lo, hi) {
  return value < lo ? lo : value > hi ? hi : value;
}

/** A reading clamped into lo..hi, or null when it is no number. */
export function reading(value, lo, hi) {
  return isNum(value) ? clamp(value, lo, hi) : null;
}

/** An array of `length` readings clamped into lo..hi, or null unless every entry is a number
    (a partial spectrum would draw a misleading shape). */
export function readings(list, length, lo, hi) {
  if (!Array.isArray(list) || list.length !== length) return null;
  const out = new Array(length);
  for (let i = 0; i < length; ++i) {
    const v = list[i];
    if (!isNum(v)) return null;
    out[i] = v < lo ? lo : v > hi ? hi : v;
  }
  return out;
}

/** Whether two values (numbers, strings, booleans, null, or flat arrays of them) are equal. */
export function same(a, b) {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

export function linearToDb(value) {
  return isNum(value) && value > 0 ? Math.max(-90, 20 * Math.log10(value)) : -90;
}

// The theme's colours, read once from the style sheet's custom properties.
let palette = null;
export function colours() {
  if (palette) return palette;
  const style = getComputedStyle(document.documentElement);
  const take = (name, fallback) => (style.getPropertyValue(name) || "").trim() || fallback;
  palette = {
    text: take("--text", "#eceef2"),
    soft: take("--text-soft", "#aab0bc"),
    quiet: take("--text-quiet", "#6d7482"),
    grid: "rgba(255, 255, 255, 0.06)",
    gridStrong: "rgba(255, 255, 255, 0.13)",
    accent: take("--accent", "#f0b64a"),
    on: take("--on", "#5fd18b"),
    send: take("--send", "#6fb4ff"),
    hot: take("--hot", "#ff5a4f"),
    gr: take("--gr", "#ff9a3c"),
    low: take("--meter-low", "#3fcf7e"),
    mid: take("--meter-mid", "#e9d44c"),
    high: take("--meter-high", "#ff6a4a"),
    well: "#0a0b0e",
    font: take("--font", "system-ui, sans-serif"),
  };
  return palette;
}

// Canvas sizes come from one resize observer, so that drawing never asks the page for its
// layout (a forced layout in the middle of a state push costs more than the drawing).
const observed = new WeakMap();
const resizes = typeof ResizeObserver === "function" ? new ResizeObserver((entries) => {
  for (const entry of entries) {
    const surface = observed.get(entry.target);
    if (surface) surface.resized(entry.contentRect.width, entry.contentRect.height);
  }
}) : null;

/** One canvas of a display, sized in CSS pixels by its style sheet and drawn at the screen's
    pixel density. */
export class Surface {
  constructor(className, label, onResize) {
    this.canvas = el(`canvas.${className}`, { role: "img", "aria-label": label });
    this.ctx = this.canvas.getContext("2d");
    this.width = 0;
    this.height = 0;
    this.onResize = onResize;
    // The element that shows the backdrop: the canvas itself, unless something drawn apart from
    // it (the tuner's needle) has to pass between the two.
    this.backdropOn = this.canvas;
    observed.set(this.canvas, this);
    if (resizes) resizes.observe(this.canvas);
  }

  resized(width, height) {
    if (width === this.width && height === this.height) return;
    this.width = width;
    this.height = height;
    if (this.onResize) this.onResize();
  }

  /** Matches the backing store to the element's size; false while it has none (hidden). The
      picture is not cleared: a display's painting starts with `backdrop()` or `clear()`. */
  fit() {
    const width = this.width, height = this.height;
    if (!width || !height) return false;
    const ratio = Math.min(3, Math.max(1, window.devicePixelRatio || 1));
    const pw = Math.round(width * ratio), ph = Math.round(height * ratio);
    if (this.canvas.width !== pw || this.canvas.height !== ph) {
      this.canvas.width = pw;
      this.canvas.height = ph;
      forgetTextSettings(this.ctx);
    }
    this.ratio = ratio;
    this.ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    return true;
  }

  clear() {
    this.ctx.clearRect(0, 0, this.width, this.height);
  }

  /** Starts a new picture over what never moves (grids, scales). That is painted through
      `paint(ctx)` once per size and `key` and shown as the canvas's background image, so that
      a redraw clears the canvas and draws only what moves. */
  backdrop(paint, key = "") {
    const wanted = `${this.canvas.width}x${this.canvas.height}|${key}`;
    if (this.backdropKey !== wanted) {
      this.backdropKey = wanted;
      const canvas = document.createElement("canvas");
      canvas.width = this.canvas.width;
      canvas.height = this.canvas.height;
      const ctx = canvas.getContext("2d");
      ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      paint(ctx);
      this.backdropOn.style.backgroundImage = `url("${canvas.toDataURL()}")`;
      this.backdropOn.style.backgroundSize = "100% 100%";
    }
    this.clear();
  }

  /** Copies a picture kept aside under `name`, painted again through `paint(ctx)` only when
      `key` or the size changed. */
  layer(name, key, paint) {
    this.layers = this.layers || new Map();
    let kept = this.layers.get(name);
    if (!kept || kept.key !== key || kept.canvas.width !== this.canvas.width || kept.canvas.height !== this.canvas.height) {
      const canvas = kept ? kept.canvas : document.createElement("canvas");
      canvas.width = this.canvas.width;
      canvas.height = this.canvas.height;
      const ctx = canvas.getContext("2d");
      forgetTextSettings(ctx);
      ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      ctx.clearRect(0, 0, this.width, this.height);
      paint(ctx);
      kept = { canvas, key };
      this.layers.set(name, kept);
    }
    this.ctx.save();
    this.ctx.setTransform(1, 0, 0, 1, 0, 0);
    this.ctx.drawImage(kept.canvas, 0, 0);
    this.ctx.restore();
  }

  destroy() {
    if (resizes) resizes.unobserve(this.canvas);
  }
}

// The displays due for a redraw, drawn together in the next animation frame.
const due = new Set();
let frameAsked = 0;

function drawDue() {
  frameAsked = 0;
  const drawing = Array.from(due);
  due.clear();
  for (const display of drawing) display.drawNow();
}

/** A unit's display: `update` takes every state push and says whether the drawn values changed;
    `paint` draws them. */
export class Display {
  constructor(key, sheet) {
    this.key = key;
    this.kind = key.replace(/x[234]$/, "");
    this.sheet = sheet;
    this.node = el("div.unit-view", { dataset: { display: this.kind } });
    this.surfaces = [];
    this.timer = 0;
    this.lastDraw = -Infinity;
    this.dirty = false;
    this.draws = 0;
    this.bypassed = false;
    this.values = null;
    this.gone = false;
    // The numbers a display writes change at the page's readable pace; its picture moves with
    // every push.
    this.numbers = new HeldNumbers(() => this.invalidate());
  }

  surface(className, label) {
    const s = new Surface(className, label, () => this.invalidate());
    this.surfaces.push(s);
    return s;
  }

  /** Whether the unit's on switch says it is off. */
  unitOff(state) {
    const sw = this.sheet.onSwitch(this.key);
    if (!sw) return false;
    const v = state.params[sw.id];
    if (!isNum(v)) return false;
    return sw.inverted ? v >= 0.5 : v < 0.5;
  }

  /** Takes a state push; `meters` is the unit's meters object (or undefined). */
  push(state, meters) {
    const m = meters && typeof meters === "object" && !Array.isArray(meters) ? meters : {};
    let changed;
    try {
      changed = this.update(state, m);
    } catch (error) {
      // A reading the display cannot use draws nothing; the page carries on.
      console.error(error);
      changed = false;
    }
    if (changed) this.invalidate();
  }

  invalidate() {
    this.dirty = true;
    this.schedule();
  }

  schedule() {
    if (due.has(this) || this.timer || this.gone) return;
    const wait = displaySettings.lowCpu ? this.lastDraw + lowCpuIntervalMs - performance.now() : 0;
    if (wait > 0) {
      this.timer = setTimeout(() => { this.timer = 0; this.schedule(); }, wait);
      return;
    }
    due.add(this);
    if (!frameAsked) frameAsked = requestAnimationFrame(drawDue);
  }

  /** Draws at once when something is due. */
  drawNow() {
    if (!this.dirty || this.gone) return;
    this.dirty = false;
    this.lastDraw = performance.now();
    try {
      const fitted = this.surfaces.map((s) => s.fit());
      if (fitted.every(Boolean)) {
        this.paint();
        this.draws += 1;
        displayStats.draws += 1;
      }
    } catch (error) {
      console.error(error);
    }
  }

  destroy() {
    this.gone = true;
    due.delete(this);
    clearTimeout(this.timer);
    for (const s of this.surfaces) s.destroy();
    this.node.remove();
  }

  // Overridden by each display.
  update() { return false; }
  paint() { return false; }
}

// The text settings last given to each context. Setting a canvas font parses it, so the
// settings are given again only when they change; a resized canvas starts afresh (resizing
// resets its context), and so must a canvas whose context restores a state saved before.
const textSettings = new WeakMap();

export function forgetTextSettings(ctx) {
  textSettings.delete(ctx);
}

/** Gives the context a font and the text's alignment, unless it has them already. */
export function useText(ctx, font, align = "left", baseline = "alphabetic") {
  let set = textSettings.get(ctx);
  if (!set) textSettings.set(ctx, (set = {}));
  if (set.font !== font) ctx.font = set.font = font;
  if (set.align !== align) ctx.textAlign = set.align = align;
  if (set.baseline !== baseline) ctx.textBaseline = set.baseline = baseline;
}

/** Text drawn on a canvas in the page's type. */
export function label(ctx, text, x, y, { size = 10, colour, align = "left", baseline = "alphabetic", weight = 500 } = {}) {
  const c = colours();
  useText(ctx, `${weight} ${size}px ${c.font}`, align, baseline);
  ctx.fillStyle = colour || c.quiet;
  ctx.fillText(text, x, y);
}

/** The "Bypassed" notice over an emptied display. */
export function bypassNotice(ctx, width, height) {
  const c = colours();
  ctx.fillStyle = "rgba(10, 11, 14, 0.55)";
  ctx.fillRect(0, 0, width, height);
  const pillW = 92, pillH = 24, x = width / 2 - pillW / 2, y = height / 2 - pillH / 2;
  ctx.beginPath();
  ctx.roundRect ? ctx.roundRect(x, y, pillW, pillH, pillH / 2) : ctx.rect(x, y, pillW, pillH);
  ctx.fillStyle = "#1d2129";
  ctx.fill();
  ctx.strokeStyle = "#2f3540";
  ctx.lineWidth = 1;
  ctx.stroke();
  label(ctx, "Bypassed", width / 2, height / 2 + 0.5, { size: 12, colour: c.soft, align: "center", baseline: "middle", weight: 650 });
}

/** A vertical bar meter from `fraction` (0..1) in a rounded well. */
export function barMeter(ctx, x, y, w, h, fraction, fill, { fromTop = false } = {}) {
  const c = colours();
  ctx.fillStyle = c.well;
  ctx.fillRect(x, y, w, h);
  const f = isNum(fraction) ? clamp(fraction, 0, 1) : 0;
  if (f <= 0) return;
  const bh = f * h;
  ctx.fillStyle = fill;
  ctx.fillRect(x, fromTop ? y : y + h - bh, w, bh);
}

/** A level meter's gradient for a bar of height h whose bottom is at y + h. */
export function levelGradient(ctx, y, h) {
  return levelStops(ctx.createLinearGradient(0, y + h, 0, y));
}

// Per context, the level gradient over a bar of length 1 from 0, upwards and rightwards.
const unitGradients = new WeakMap();

/** The level gradient from (0, 1) up to (0, 0) (`vertical`) or from (0, 0) to (1, 0), made once
    per context: a bar fills with it under a transform that stretches the unit onto the bar, which
    gives the pixels of a gradient made for the bar without making one for every bar drawn. */
export function unitLevelGradient(ctx, vertical) {
  let kept = unitGradients.get(ctx);
  if (!kept) unitGradients.set(ctx, (kept = {}));
  const key = vertical ? "up" : "across";
  return kept[key] || (kept[key] = levelStops(vertical ? ctx.createLinearGradient(0, 1, 0, 0) : ctx.createLinearGradient(0, 0, 1, 0)));
}

function levelStops(g) {
  const c = colours();
  g.addColorStop(0, c.low);
  g.addColorStop(0.7, c.low);
  g.addColorStop(0.86, c.mid);
  g.addColorStop(1, c.high);
  return g;
}

/** −60..+6 dB onto 0..1, as the page's other level meters show it. */
export function dbFraction(db, floor = -60, ceiling = 6) {
  return isNum(db) ? clamp((db - floor) / (ceiling - floor), 0, 1) : 0;
}
