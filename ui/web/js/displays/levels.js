// Voice level displays: the harmoniser's dry, lower and upper voices, the doubler's four voices,
// and the width unit's stereo correlation.

import {
  Display, barMeter, bypassNotice, clamp, colours, dbFraction, isNum, label, linearToDb, reading, same,
} from "./canvas.js";
import { formatDb } from "../format.js";

/** Bars for a few voices, each with its level in dB under it. */
export class VoiceLevelsDisplay extends Display {
  /** names: the voices' names; read(meters) gives their levels in dB. */
  constructor(key, sheet, names, read) {
    super(key, sheet);
    this.names = names;
    this.read = read;
    this.bars = this.surface("unit-view__canvas unit-view__canvas--voices", "Voice levels");
    this.node.append(this.bars.canvas);
  }

  update(state, m) {
    const bypassed = this.unitOff(state);
    const levels = bypassed ? this.names.map(() => null) : this.read(m).map((db) => reading(db, -90, 12));
    const p = this.values;
    const changed = !p || p.bypassed !== bypassed || !same(p.levels, levels);
    this.values = { bypassed, levels };
    this.bypassed = bypassed;
    levels.forEach((level, i) => this.numbers.take(i, level));
    return changed;
  }

  paint() {
    const v = this.values;
    if (!v) return false;
    const s = this.bars, ctx = s.ctx, c = colours();
    const w = s.width, h = s.height;
    const n = this.names.length;
    const left = 70, right = w - 12, rowH = Math.min(30, (h - 8) / n);
    const barW = right - left - 70;
    const rowY = (i) => 6 + i * rowH + (rowH - 10) / 2;
    s.backdrop((back) => {
      for (let i = 0; i < n; ++i) {
        label(back, this.names[i], 8, rowY(i) + 9, { size: 11, colour: c.soft });
        back.fillStyle = c.well;
        back.fillRect(left, rowY(i), barW, 10);
      }
    });
    if (!this.gradient || this.gradientWidth !== barW) {
      this.gradient = ctx.createLinearGradient(left, 0, left + barW, 0);
      this.gradient.addColorStop(0, c.low);
      this.gradient.addColorStop(0.7, c.low);
      this.gradient.addColorStop(0.86, c.mid);
      this.gradient.addColorStop(1, c.high);
      this.gradientWidth = barW;
    }
    for (let i = 0; i < n; ++i) {
      const y = rowY(i);
      const level = v.levels[i];
      if (isNum(level)) {
        ctx.fillStyle = this.gradient;
        ctx.fillRect(left, y, dbFraction(level) * barW, 10);
      }
      label(ctx, v.bypassed ? "" : formatDb(this.numbers.get(i)), right, y + 9, { size: 11, colour: c.text, align: "right" });
    }
    if (v.bypassed) bypassNotice(ctx, w, h);
    return false;
  }
}

export function harmoniserDisplay(key, sheet) {
  return new VoiceLevelsDisplay(key, sheet, ["Dry", "Lower", "Upper"], (m) => [m.dryDb, m.lowerDb, m.upperDb]);
}

export function doublerDisplay(key, sheet) {
  return new VoiceLevelsDisplay(key, sheet, ["Voice 1", "Voice 2", "Voice 3", "Voice 4"], (m) => {
    const voices = Array.isArray(m.voices) ? m.voices : [];
    // The doubler reports its voices as levels 0..1.
    return [0, 1, 2, 3].map((i) => (isNum(voices[i]) ? linearToDb(clamp(voices[i], 0, 4)) : null));
  });
}

/** The width unit's correlation meter: −1 (out of phase) to +1 (mono). */
export class CorrelationDisplay extends Display {
  constructor(key, sheet) {
    super(key, sheet);
    this.meter = this.surface("unit-view__canvas unit-view__canvas--correlation", "Stereo correlation");
    this.node.append(this.meter.canvas);
  }

  update(state, m) {
    const bypassed = this.unitOff(state);
    const correlation = bypassed ? null : reading(m.correlation, -1, 1);
    const out = bypassed ? null : reading(m.vuDb, -90, 12);
    const p = this.values;
    const changed = !p || p.bypassed !== bypassed || p.correlation !== correlation || p.out !== out;
    this.values = { bypassed, correlation, out };
    this.bypassed = bypassed;
    this.numbers.take("correlation", correlation);
    return changed;
  }

  paint() {
    const v = this.values;
    if (!v) return false;
    const s = this.meter, ctx = s.ctx, c = colours();
    const w = s.width, h = s.height;
    const left = 24, right = w - 24, y = h / 2 - 12, bh = 18;
    const xOf = (value) => left + (clamp(value, -1, 1) + 1) / 2 * (right - left);
    const zero = xOf(0);
    s.backdrop((back) => {
      back.fillStyle = c.well;
      back.fillRect(left, y, right - left, bh);
      for (const tick of [-1, -0.5, 0, 0.5, 1]) {
        const x = Math.round(xOf(tick)) + 0.5;
        back.strokeStyle = tick === 0 ? c.gridStrong : c.grid;
        back.beginPath(); back.moveTo(x, y - 4); back.lineTo(x, y + bh + 4); back.stroke();
        label(back, tick > 0 ? `+${tick}` : tick < 0 ? `−${-tick}` : "0", x, y + bh + 16, { size: 9, align: "center" });
      }
      label(back, "Out of phase", left, y - 8, { size: 9 });
      label(back, "Mono", right, y - 8, { size: 9, align: "right" });
    });
    if (isNum(v.correlation)) {
      const x = xOf(v.correlation);
      ctx.fillStyle = v.correlation < 0 ? c.hot : v.correlation < 0.3 ? c.mid : c.on;
      ctx.globalAlpha = 0.35;
      ctx.fillRect(Math.min(zero, x), y + 3, Math.abs(x - zero), bh - 6);
      ctx.globalAlpha = 1;
      ctx.fillRect(x - 1.5, y - 3, 3, bh + 6);
    }
    const shown = this.numbers.get("correlation");
    label(ctx, isNum(shown) ? `Correlation ${shown.toFixed(2).replace("-", "−")}` : "", w / 2, y - 8, { size: 11, colour: c.text, align: "center", weight: 650 });
    if (v.bypassed) bypassNotice(ctx, w, h);
    return false;
  }
}

