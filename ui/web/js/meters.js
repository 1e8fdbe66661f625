// Level meters: a reading in dB shown as a bar with a held peak line. Scale: −60 dB at the bottom
// to +6 dB at the top; the peak line falls back after a second. A meter is shown only when what
// it shows changes: its bar and peak line move in whole device pixels of its length, and a meter
// that is off screen (a tile scrolled away, a hidden panel) keeps its reading aside and shows it
// when it comes back into view. `Meter` draws itself as a box with one sized bar; the page's
// panels paint theirs together on a canvas (paintedMeters.js), in the same look.

import { el, toggleClass } from "./dom.js";
import { isReading } from "./format.js";
import { HeldReading } from "./pace.js";

const floorDb = -60;
const ceilingDb = 6;
const holdMs = 1000;

export function dbToFraction(db) {
  if (!isReading(db)) return 0;
  return Math.min(1, Math.max(0, (db - floorDb) / (ceilingDb - floorDb)));
}

// One observer each for every meter's length and whether it is on screen.
const meterOf = new WeakMap();
const sizes = typeof ResizeObserver === "function" ? new ResizeObserver((entries) => {
  for (const entry of entries) meterOf.get(entry.target)?.resized(entry);
}) : null;
const views = typeof IntersectionObserver === "function" ? new IntersectionObserver((entries) => {
  for (const entry of entries) meterOf.get(entry.target)?.seen(entry.isIntersecting);
}) : null;

/** The scale the page is drawn at (set by the layout as it fits the window); read from the
    root's own style, which costs no style pass. */
export function pageScale() {
  const scale = parseFloat(document.documentElement.style.getPropertyValue("--fit-scale"));
  return scale > 0 ? scale : 1;
}

// Device pixels per CSS pixel of the page: the screen's density times the page's scale. Every
// meter asks for it with every push, so it is kept until the window is resized (the layout then
// fits the page anew) or the screen's density changes.
let pixelsPerCss = 0;
if (typeof window !== "undefined") window.addEventListener("resize", () => { pixelsPerCss = 0; });
function watchDensity() {
  if (typeof matchMedia !== "function") return;
  matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
    .addEventListener("change", () => { pixelsPerCss = 0; watchDensity(); }, { once: true });
}
watchDensity();

function pagePixels() {
  if (!pixelsPerCss) pixelsPerCss = (window.devicePixelRatio || 1) * pageScale();
  return pixelsPerCss;
}

export class Meter {
  /** orientation "v" or "h"; label names the meter for assistive technology. */
  constructor(label, orientation = "v", className = "") {
    this.bar = el("div.meter__bar");
    this.peak = el("div.meter__peak");
    this.node = el(`div.meter.meter--${orientation}${className ? "." + className : ""}`,
      { role: "meter", "aria-label": label, "aria-valuemin": floorDb, "aria-valuemax": ceilingDb },
      this.bar, this.peak);
    this.orientation = orientation;
    this.peakFraction = 0;
    this.peakAt = 0;
    // What is to be shown, and what the page shows (null: nothing written yet).
    this.want = { fraction: 0, peak: 0, db: null, hot: false, none: false };
    this.shown = { bar: null, peak: null };
    // The value read out to assistive technology changes at the pace of the page's numbers.
    this.valuenow = new HeldReading((text) => this.node.setAttribute("aria-valuenow", text));
    // The meter's length in CSS pixels of the page's design (0 until it is known).
    this.cssLength = 0;
    this.visible = true;
    meterOf.set(this.node, this);
    sizes?.observe(this.node);
    views?.observe(this.node);
  }

  /** Shows a level in dB; null or missing shows an empty meter marked as having no reading. */
  setDb(db) {
    const reading = isReading(db);
    this.want.none = !reading;
    this.setFraction(dbToFraction(db), reading ? db : null, reading && db > -1);
  }

  setFraction(fraction, db = null, hot = false) {
    const f = Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
    const now = performance.now();
    if (f >= this.peakFraction || now - this.peakAt > holdMs) {
      this.peakFraction = f;
      this.peakAt = now;
    }
    const want = this.want;
    want.fraction = f;
    want.peak = this.peakFraction;
    want.db = db;
    want.hot = hot;
    if (this.visible) this.show();
  }

  /** The meter's length in device pixels: the page is drawn scaled to the window. Until the
      length is known, steps of a thousandth. */
  get length() {
    return Math.round(this.cssLength * pagePixels());
  }

  /** A fraction of the length, in whole device pixels of it. */
  step(fraction) {
    const length = this.length;
    const steps = length > 0 ? length : 1000;
    return Math.round(fraction * steps) / steps;
  }

  show() {
    const want = this.want, shown = this.shown;
    const vertical = this.orientation === "v";
    toggleClass(this.node, "meter--none", want.none);
    toggleClass(this.node, "meter--hot", want.hot);
    // The bar is a background sized to the level and the peak line a background moved along
    // the meter: either repaints the meter alone, with no layout and no layer of its own.
    const bar = this.step(want.fraction);
    if (bar !== shown.bar) {
      shown.bar = bar;
      const size = `${bar * 100}%`;
      this.bar.style.backgroundSize = vertical ? `100% ${size}` : `${size} 100%`;
    }
    const peak = this.step(want.peak);
    if (peak !== shown.peak && this.cssLength > 0) {
      shown.peak = peak;
      const at = vertical ? (1 - peak) * this.cssLength - 1 : peak * this.cssLength;
      this.peak.style.backgroundPosition = vertical ? `0 ${at}px` : `${at}px 0`;
    }
    if (want.db !== null) this.valuenow.take(want.db.toFixed(1));
  }

  resized(entry) {
    const length = this.orientation === "v" ? entry.contentRect.height : entry.contentRect.width;
    if (length === this.cssLength) return;
    this.cssLength = length;
    this.shown.peak = null;
    if (this.visible) this.show();
  }

  /** From now on the meter is told whether it is on screen (`seen`) by what holds it instead of
      watching for itself: a chain tile's meters are in view when their tile is, and every
      element watched costs the browser a little in every frame. */
  toldWhenSeen() {
    views?.unobserve(this.node);
  }

  /** Lets go of a meter that leaves the page for good. */
  destroy() {
    sizes?.unobserve(this.node);
    views?.unobserve(this.node);
  }

  seen(visible) {
    this.visible = visible;
    if (visible) this.show();
    else this.valuenow.forget();
  }
}

/** How far a gain-reduction meter is filled by a cut of `db`: 0 dB at rest, −24 dB fills it. */
export function reductionDepth(db) {
  return isReading(db) ? Math.min(1, Math.max(0, -db / 24)) : 0;
}
