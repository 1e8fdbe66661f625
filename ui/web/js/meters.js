// Level meters drawn with one scaled bar each: cheap enough to move on every state push.
// Scale: −60 dB at the bottom to +6 dB at the top; a held peak line falls back after a second.

import { el, toggleClass } from "./dom.js";
import { isReading } from "./format.js";

const floorDb = -60;
const ceilingDb = 6;
const holdMs = 1000;

export function dbToFraction(db) {
  if (!isReading(db)) return 0;
  return Math.min(1, Math.max(0, (db - floorDb) / (ceilingDb - floorDb)));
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
    this.fraction = -1;
    this.shownPeak = -1;
    this.peakFraction = 0;
    this.peakAt = 0;
  }

  /** Shows a level in dB; null or missing shows an empty meter marked as having no reading. */
  setDb(db) {
    const reading = isReading(db);
    toggleClass(this.node, "meter--none", !reading);
    this.setFraction(dbToFraction(db), reading ? db : null, reading && db > -1);
  }

  setFraction(fraction, db = null, hot = false) {
    const now = performance.now();
    if (fraction >= this.peakFraction || now - this.peakAt > holdMs) {
      this.peakFraction = fraction;
      this.peakAt = now;
    }
    if (Math.abs(fraction - this.fraction) < 0.002) return;
    this.fraction = fraction;
    const vertical = this.orientation === "v";
    this.bar.style.transform = `${vertical ? "scaleY" : "scaleX"}(${fraction.toFixed(3)})`;
    // The peak line is the edge of a box as large as the meter, moved along it: a transform
    // needs no layout, where a changed offset would lay the page out again.
    const peak = Math.round(this.peakFraction * 1000) / 1000;
    if (peak !== this.shownPeak) {
      this.shownPeak = peak;
      this.peak.style.transform = vertical ? `translateY(calc(${((1 - peak) * 100).toFixed(1)}% - 1px))` : `translateX(${(peak * 100).toFixed(1)}%)`;
    }
    toggleClass(this.node, "meter--hot", hot);
    if (db !== null) this.node.setAttribute("aria-valuenow", db.toFixed(1));
  }
}

/** A gain-reduction meter: 0 dB at the top, falling down to −24 dB. */
export class ReductionMeter extends Meter {
  setDb(db) {
    const reading = isReading(db);
    toggleClass(this.node, "meter--none", !reading);
    const depth = reading ? Math.min(1, Math.max(0, -db / 24)) : 0;
    this.setFraction(depth, reading ? db : null);
  }
}
