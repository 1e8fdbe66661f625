// The curve equaliser's display: the spectrum before and after the unit (160 points, 10 Hz to
// 30 kHz), the response its eight bands make, the dynamic bands' moving gains and the output's
// peak and RMS. A band's handle drags its frequency and gain as one gesture (one undo step); the
// wheel over a handle, also while dragging, changes its Q.

import { paramActions } from "../controls.js";
import { snapToStep, toProportion, fromProportion } from "../sheet.js";
import { formatParam } from "../format.js";
import { PaintedText, drawText, onFontsLoaded } from "../paintedText.js";
import {
  Display, barMeter, bypassNotice, clamp, colours, dbFraction, isNum, label, levelGradient, readings, same,
} from "./canvas.js";

export const bandCount = 8;
export const spectrumPoints = 160;
// Points of a spectrum's fill drawn as one shape.
const fillStretch = 20;
const lowHz = 10;
const highHz = 30000;
const decades = Math.log10(highHz / lowHz);
// The response is drawn for this rate; the host's rate is not in the state push, and the curves
// differ only near the top of the range.
const drawRate = 48000;
const gainRange = 18;            // ± dB shown
const spectrumFloor = -90;
const meterWidth = 30;
const handleRadius = 7;
const grabRadius = 14;
const holdAfterEditMs = 600;
const wheelQuietMs = 400;
const responsePoints = 240;

// Shapes, in the order of the band's "Shape" choice.
const shapes = { bell: 0, lowShelf: 1, lowCut: 2, highShelf: 3, highCut: 4, notch: 5, bandPass: 6, tiltShelf: 7, flatTilt: 8, allPass: 9 };
const slopeOrders = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12];
const gainShapes = new Set([shapes.bell, shapes.lowShelf, shapes.highShelf, shapes.tiltShelf, shapes.flatTilt]);
const bandColours = ["#f0b64a", "#ff7a59", "#e86fd0", "#9b8cff", "#6fb4ff", "#4fd1c5", "#5fd18b", "#c9d65a"];

/** x (0..1) of a frequency on the display's log axis. */
export function freqToUnit(hz) {
  return clamp(Math.log10(Math.max(lowHz, hz) / lowHz) / decades, 0, 1);
}

export function unitToFreq(u) {
  return lowHz * Math.pow(10, clamp(u, 0, 1) * decades);
}

// ---- the bands' response, as the unit designs its filters ------------------------------------

function section(b0, b1, b2, a0, a1, a2) {
  return [b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0];
}

function lowShelf(A, c, s, q) {
  const beta = 2 * Math.sqrt(A) * s / (2 * q);
  return section(A * ((A + 1) - (A - 1) * c + beta), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - beta),
    (A + 1) + (A - 1) * c + beta, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - beta);
}

function highShelf(A, c, s, q) {
  const beta = 2 * Math.sqrt(A) * s / (2 * q);
  return section(A * ((A + 1) + (A - 1) * c + beta), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - beta),
    (A + 1) - (A - 1) * c + beta, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - beta);
}

/** Q from the band's normalised q: 0.025 × 1600^q. */
export function bandQ(q) {
  return 0.025 * Math.pow(1600, clamp(q, 0, 1));
}

function butterworth(order, highPass, f0, fs, q) {
  const out = [];
  if (order <= 0) return out;
  const w0 = 2 * Math.PI * f0 / fs, c = Math.cos(w0), s = Math.sin(w0);
  for (let k = 0; k < Math.floor(order / 2); ++k) {
    const qk = 1 / (2 * Math.sin((2 * k + 1) * Math.PI / (2 * order))) * (k === 0 ? q : 1);
    const alpha = s / (2 * qk);
    const b0 = highPass ? (1 + c) / 2 : (1 - c) / 2;
    const b1 = highPass ? -(1 + c) : 1 - c;
    out.push(section(b0, b1, b0, 1 + alpha, -2 * c, 1 - alpha));
  }
  if (order % 2 === 1) {
    const K = Math.tan(Math.PI * f0 / fs);
    out.push(highPass ? [1 / (1 + K), -1 / (1 + K), 0, (K - 1) / (1 + K), 0] : [K / (1 + K), K / (1 + K), 0, (K - 1) / (1 + K), 0]);
  }
  return out;
}

/** The second-order sections of one band ({shape, freq, gain, q, slope}), extra dB added. */
export function designBand(band, extraDb = 0, fs = drawRate) {
  const f0 = band.freq < 10 ? 10 : Math.min(band.freq, 0.49 * fs);
  const Q = bandQ(band.q);
  const G = clamp(band.gain + extraDb, -30, 30);
  const A = Math.pow(10, G / 40);
  const w0 = 2 * Math.PI * f0 / fs, c = Math.cos(w0), s = Math.sin(w0);
  const alpha = s / (2 * Q);
  const shelfQ = 0.7071 * clamp(Q, 0.3, 2);
  switch (band.shape) {
    case shapes.bell: return [section(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A)];
    case shapes.lowShelf: return [lowShelf(A, c, s, shelfQ)];
    case shapes.highShelf: return [highShelf(A, c, s, shelfQ)];
    case shapes.lowCut:
    case shapes.highCut:
      return butterworth(slopeOrders[clamp(Math.round(band.slope), 0, 10)], band.shape === shapes.lowCut, f0, fs, Q);
    case shapes.notch: return [section(1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha)];
    case shapes.bandPass: {
      const a = s / (2 * 0.71 * Q);
      return [section(a, 0, -a, 1 + a, -2 * c, 1 - a)];
    }
    case shapes.tiltShelf: return [highShelf(A, c, s, 0.7071), lowShelf(1 / A, c, s, 0.7071)];
    case shapes.flatTilt: {
      const At = Math.pow(10, 0.84 * G / 40);
      return [highShelf(At, c, s, 0.35), lowShelf(1 / At, c, s, 0.35)];
    }
    case shapes.allPass: return [section(1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha)];
    default: return [];
  }
}

// The response is computed at fixed points across the display: the cosines and sines of each
// point's angle at the drawing rate are worked out once.
const responseHz = Float64Array.from({ length: responsePoints }, (_, i) => unitToFreq(i / (responsePoints - 1)));
const responseTrig = (() => {
  const trig = { c1: new Float64Array(responsePoints), s1: new Float64Array(responsePoints), c2: new Float64Array(responsePoints), s2: new Float64Array(responsePoints) };
  responseHz.forEach((hz, i) => {
    const w = 2 * Math.PI * Math.min(hz, drawRate / 2) / drawRate;
    trig.c1[i] = Math.cos(w); trig.s1[i] = Math.sin(w); trig.c2[i] = Math.cos(2 * w); trig.s2[i] = Math.sin(2 * w);
  });
  return trig;
})();

/** The magnitude in dB of a list of sections at every response point. */
function sectionsCurve(sections) {
  const curve = new Float64Array(responsePoints);
  const { c1, s1, c2, s2 } = responseTrig;
  for (const [b0, b1, b2, a1, a2] of sections) {
    for (let i = 0; i < responsePoints; ++i) {
      const nr = b0 + b1 * c1[i] + b2 * c2[i], ni = -(b1 * s1[i] + b2 * s2[i]);
      const dr = 1 + a1 * c1[i] + a2 * c2[i], di = -(a1 * s1[i] + a2 * s2[i]);
      curve[i] += 10 * Math.log10(Math.max(1e-30, nr * nr + ni * ni) / Math.max(1e-30, dr * dr + di * di));
    }
  }
  return curve;
}

/** Magnitude in dB of a list of sections at `hz`. */
export function sectionsDb(sections, hz, fs = drawRate) {
  if (!sections.length) return 0;
  const w = 2 * Math.PI * Math.min(hz, fs / 2) / fs;
  const c1 = Math.cos(w), s1 = Math.sin(w), c2 = Math.cos(2 * w), s2 = Math.sin(2 * w);
  let db = 0;
  for (const [b0, b1, b2, a1, a2] of sections) {
    const nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
    const dr = 1 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
    const num = nr * nr + ni * ni, den = dr * dr + di * di;
    db += 10 * Math.log10(Math.max(1e-30, num) / Math.max(1e-30, den));
  }
  return db;
}

// ---- the display ------------------------------------------------------------------------------

export class EqDisplay extends Display {
  constructor(key, sheet) {
    super(key, sheet);
    this.plot = this.surface("unit-view__canvas unit-view__canvas--eq", "Equaliser: spectrum and response");
    this.plot.canvas.tabIndex = 0;
    this.readout = document.createElement("div");
    this.readout.className = "unit-view__readout";
    // The readout's text is drawn on the plot, over everything else (see paintedText.js).
    this.readoutText = new PaintedText(this.readout, () => this.invalidate());
    this.readoutLook = null;
    const measureAgain = () => { this.readoutLook = null; this.invalidate(); };
    this.plot.onResize = measureAgain;
    this.stopFontWatch = onFontsLoaded(measureAgain);
    this.node.append(this.plot.canvas, this.readout);
    this.node.classList.add("unit-view--wide");
    this.ids = Array.from({ length: bandCount }, (_, i) => {
      const p = `${key}_b${i + 1}_`;
      return { on: p + "on", shape: p + "shape", freq: p + "freq", gain: p + "gain", q: p + "q", slope: p + "slope", dyn: p + "dyn", byp: p + "byp" };
    });
    this.outputId = `${key}_output`;
    this.local = new Map();     // id -> { value, until }: the page's own edits on their way
    this.bands = [];
    this.bandCurves = new Map();  // band index -> { key, curve }: each band's own response
    this.response = null;
    this.dynamicResponse = null;
    this.dynamicKey = "";
    this.drag = null;
    this.wheel = null;
    this.hover = -1;
    this.bind();
  }

  param(state, id, fallback) {
    const local = this.local.get(id);
    if (local && (this.drag || this.wheel || performance.now() < local.until)) return local.value;
    if (local) this.local.delete(id);
    const v = state.params[id];
    return isNum(v) ? v : fallback;
  }

  readBands(state) {
    return this.ids.map((ids, i) => {
      const spec = (id) => this.sheet.spec(id);
      const num = (id, lo, hi, def) => clamp(this.param(state, id, def), lo, hi);
      const freqSpec = spec(ids.freq);
      return {
        index: i,
        on: num(ids.on, 0, 1, 0) >= 0.5,
        bypassed: num(ids.byp, 0, 1, 0) >= 0.5,
        shape: Math.round(num(ids.shape, 0, 9, 0)),
        freq: num(ids.freq, freqSpec ? freqSpec.min : lowHz, freqSpec ? freqSpec.max : highHz, 1000),
        gain: num(ids.gain, -30, 30, 0),
        q: num(ids.q, 0, 1, 0.5),
        slope: Math.round(num(ids.slope, 0, 10, 2)),
        dyn: num(ids.dyn, -30, 30, 0),
      };
    });
  }

  update(state, m) {
    const bypassed = this.unitOff(state);
    const bands = this.readBands(state);
    const output = clamp(this.param(state, this.outputId, 0), -30, 30);
    const pre = bypassed ? null : readings(m.spectrumPre, spectrumPoints, spectrumFloor, 0);
    const post = bypassed ? null : readings(m.spectrumPost, spectrumPoints, spectrumFloor, 0);
    const dynamic = bypassed ? null : readings(m.dynamicDb, bandCount, -30, 30);
    const peaks = bypassed ? null : readings(m.outPeak, 2, -90, 12);
    const rms = bypassed ? null : readings(m.outRms, 2, -90, 12);
    const bandKey = bands.map((b) => `${b.on}${b.bypassed}${b.shape},${b.freq},${b.gain},${b.q},${b.slope},${b.dyn}`).join("|") + `|${output}`;
    const previous = this.values;
    const changed = !previous || previous.bypassed !== bypassed || previous.bandKey !== bandKey
      || !same(previous.pre, pre) || !same(previous.post, post) || !same(previous.dynamic, dynamic)
      || !same(previous.peaks, peaks) || !same(previous.rms, rms);
    if (!changed) return false;
    // The response follows the bands' settings; the dynamic curve follows their moving gains too.
    const bandsMoved = !previous || previous.bandKey !== bandKey;
    if (bandsMoved) {
      this.bands = bands;
      this.computeResponse(bands, output);
    }
    if (bandsMoved || !same(previous.dynamic, dynamic)) this.computeDynamicResponse(output, dynamic);
    this.values = { bypassed, bandKey, pre, post, dynamic, peaks, rms, output };
    this.bypassed = bypassed;
    this.renderReadout();
    return true;
  }

  /** The response of the bands that are on, each band's curve kept until its settings change. */
  computeResponse(bands, output) {
    this.live = bands.filter((b) => b.on && !b.bypassed);
    const response = new Float64Array(responsePoints).fill(output);
    for (const band of this.live) {
      const curve = this.bandCurve(band);
      for (let i = 0; i < responsePoints; ++i) response[i] += curve[i];
    }
    this.response = response;
  }

  bandCurve(band) {
    const key = `${band.shape},${band.freq},${band.gain},${band.q},${band.slope}`;
    let kept = this.bandCurves.get(band.index);
    if (!kept || kept.key !== key) {
      kept = { key, curve: sectionsCurve(designBand(band)) };
      this.bandCurves.set(band.index, kept);
    }
    return kept.curve;
  }

  /** The response with the dynamic bands' gains where their dynamics take them, or none while
      no dynamic band moves. */
  computeDynamicResponse(output, dynamic) {
    const shifted = (b) => !!dynamic && b.dyn !== 0 && gainShapes.has(b.shape);
    const live = this.live || [];
    if (!live.some((b) => shifted(b) && Math.abs(dynamic[b.index]) > 0.05)) {
      this.dynamicResponse = null;
      this.dynamicKey = "";
      return;
    }
    const response = new Float64Array(responsePoints).fill(output);
    for (const band of live) {
      const curve = shifted(band) ? sectionsCurve(designBand(band, dynamic[band.index])) : this.bandCurve(band);
      for (let i = 0; i < responsePoints; ++i) response[i] += curve[i];
    }
    this.dynamicResponse = response;
    // What the drawn dynamic curve and the handles' gain bars depend on.
    this.dynamicKey = live.filter(shifted).map((b) => dynamic[b.index]).join();
  }

  // ---- geometry ----

  area() {
    const w = this.plot.width, h = this.plot.height;
    return { x0: 0, x1: w - meterWidth - 8, y0: 6, y1: h - 16, w, h };
  }

  xOf(hz, a = this.area()) {
    return a.x0 + freqToUnit(hz) * (a.x1 - a.x0);
  }

  yOfGain(db, a = this.area()) {
    const mid = (a.y0 + a.y1) / 2;
    return mid - clamp(db, -gainRange * 1.05, gainRange * 1.05) / gainRange * (a.y1 - a.y0) / 2;
  }

  yOfSpectrum(db, a = this.area()) {
    return a.y0 + (clamp(db, spectrumFloor, 0) / spectrumFloor) * (a.y1 - a.y0);
  }

  handleAt(band, a = this.area()) {
    const y = gainShapes.has(band.shape) ? this.yOfGain(band.gain, a) : this.yOfGain(0, a);
    return { x: this.xOf(band.freq, a), y };
  }

  // ---- drawing ----

  paint() {
    const ctx = this.plot.ctx;
    const a = this.area();
    const c = colours();
    this.plot.backdrop((back) => this.paintGrid(back, a, c));
    const v = this.values;
    if (!v) return false;
    if (!v.bypassed) {
      this.paintSpectrum(ctx, a, v.pre, null, "rgba(170, 176, 188, 0.45)");
      this.paintSpectrum(ctx, a, v.post, "rgba(111, 180, 255, 0.20)", "rgba(111, 180, 255, 0.75)");
    }
    // The response and the handles change only with the bands, so they are kept aside.
    const key = `${v.bandKey}|${v.bypassed}|${this.dynamicKey}|${this.hover}|${this.drag ? this.drag.band : -1}`;
    this.plot.layer("response", key, (layer) => {
      this.paintResponse(layer, a, c, v.bypassed);
      this.paintHandles(layer, a, c, v);
    });
    this.paintOutput(ctx, a, c, v);
    if (v.bypassed) bypassNotice(ctx, a.x1, a.h);
    this.paintReadout(ctx);
    return false;
  }

  /** The readout where its element lies over the plot; its place is read after a resize. */
  paintReadout(ctx) {
    const text = this.readoutText.text;
    if (!text) return;
    if (!this.readoutLook) {
      const look = this.readoutText.measure(), plot = this.plot.canvas.getBoundingClientRect();
      if (!look || !plot.width) return;
      this.readoutLook = { look, plot };
    }
    const { look, plot } = this.readoutLook, ratio = this.plot.ratio;
    drawText(ctx, text, look, { originX: plot.left, originY: plot.top, scale: this.plot.width / plot.width, shadowScale: ratio });
  }

  paintGrid(ctx, a, c) {
    ctx.fillStyle = c.well;
    ctx.fillRect(a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0);
    const meterX = a.w - meterWidth;
    for (let ch = 0; ch < 2; ++ch) barMeter(ctx, meterX + ch * 13, a.y0, 10, a.y1 - a.y0, 0, null);
    label(ctx, "OUT", meterX + 11.5, a.h - 4, { size: 9, align: "center" });
    ctx.lineWidth = 1;
    for (const hz of [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
      const x = Math.round(this.xOf(hz, a)) + 0.5;
      ctx.strokeStyle = hz === 100 || hz === 1000 || hz === 10000 ? c.gridStrong : c.grid;
      ctx.beginPath(); ctx.moveTo(x, a.y0); ctx.lineTo(x, a.y1); ctx.stroke();
      label(ctx, hz >= 1000 ? `${hz / 1000}k` : String(hz), x, a.h - 4, { size: 9, align: "center" });
    }
    for (let db = -gainRange + 6; db < gainRange; db += 6) {
      const y = Math.round(this.yOfGain(db, a)) + 0.5;
      ctx.strokeStyle = db === 0 ? c.gridStrong : c.grid;
      ctx.beginPath(); ctx.moveTo(a.x0, y); ctx.lineTo(a.x1, y); ctx.stroke();
      label(ctx, db > 0 ? `+${db}` : db < 0 ? `−${-db}` : "0 dB", a.x1 - 4, y - 3, { size: 9, align: "right" });
    }
  }

  /** The x of every spectrum point, worked out again only when the plot's width changes. */
  spectrumXs(a) {
    if (!this.xs || this.xs.x0 !== a.x0 || this.xs.x1 !== a.x1) {
      const step = (a.x1 - a.x0) / (spectrumPoints - 1);
      this.xs = { x0: a.x0, x1: a.x1, at: Float64Array.from({ length: spectrumPoints }, (_, n) => a.x0 + n * step) };
    }
    return this.xs.at;
  }

  /** A spectrum as one line, and filled down to the floor when `fill` is given. The readings
      are clamped to the floor..0 dB range when they arrive. */
  paintSpectrum(ctx, a, points, fill, stroke) {
    if (!points) return;
    const xs = this.spectrumXs(a);
    const scale = (a.y1 - a.y0) / spectrumFloor;
    if (fill) {
      // Filled a stretch of points at a time, split on whole device pixels so that the stretches
      // meet without a seam: the rasteriser takes a few short shapes over the same area for far
      // less than one long jagged one.
      ctx.fillStyle = fill;
      const ratio = this.plot.ratio || 1, last = spectrumPoints - 1;
      const yAt = (n) => a.y0 + points[n] * scale;
      let first = 0, fromX = xs[0], fromY = yAt(0);
      while (first < last) {
        const end = Math.min(last, first + fillStretch);
        let toX = xs[end], toY = yAt(end);
        if (end < last) {
          toX = Math.round(toX * ratio) / ratio;
          const m = toX >= xs[end] ? end : end - 1;
          toY = yAt(m) + (toX - xs[m]) / (xs[m + 1] - xs[m]) * (yAt(m + 1) - yAt(m));
        }
        ctx.beginPath();
        ctx.moveTo(fromX, a.y1);
        ctx.lineTo(fromX, fromY);
        for (let n = first; n <= end; ++n) if (xs[n] > fromX && xs[n] < toX) ctx.lineTo(xs[n], yAt(n));
        ctx.lineTo(toX, toY);
        ctx.lineTo(toX, a.y1);
        ctx.closePath();
        ctx.fill();
        first = end;
        fromX = toX;
        fromY = toY;
      }
    }
    ctx.beginPath();
    ctx.moveTo(xs[0], a.y0 + points[0] * scale);
    for (let n = 1; n < spectrumPoints; ++n) ctx.lineTo(xs[n], a.y0 + points[n] * scale);
    ctx.strokeStyle = stroke;
    ctx.lineWidth = 1;
    ctx.stroke();
  }

  tracePath(ctx, a, values) {
    ctx.beginPath();
    for (let i = 0; i < values.length; ++i) {
      const x = a.x0 + (i / (values.length - 1)) * (a.x1 - a.x0);
      const y = this.yOfGain(values[i], a);
      if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    }
  }

  paintResponse(ctx, a, c, bypassed) {
    if (!this.response) return;
    ctx.save();
    ctx.beginPath();
    ctx.rect(a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0);
    ctx.clip();
    if (!bypassed) {
      this.tracePath(ctx, a, this.response);
      const zero = this.yOfGain(0, a);
      ctx.lineTo(a.x1, zero);
      ctx.lineTo(a.x0, zero);
      ctx.closePath();
      ctx.fillStyle = "rgba(240, 182, 74, 0.10)";
      ctx.fill();
    }
    if (this.dynamicResponse && !bypassed) {
      this.tracePath(ctx, a, this.dynamicResponse);
      ctx.strokeStyle = "rgba(255, 255, 255, 0.55)";
      ctx.setLineDash([4, 3]);
      ctx.lineWidth = 1.25;
      ctx.stroke();
      ctx.setLineDash([]);
    }
    this.tracePath(ctx, a, this.response);
    ctx.strokeStyle = bypassed ? c.quiet : c.accent;
    ctx.lineWidth = 2;
    ctx.stroke();
    ctx.restore();
  }

  paintHandles(ctx, a, c, v) {
    for (const band of this.bands) {
      if (!band.on) continue;
      const { x, y } = this.handleAt(band, a);
      const colour = v.bypassed || band.bypassed ? c.quiet : bandColours[band.index];
      // A dynamic band's moving gain: a bar from its set gain to where the dynamics take it.
      const dyn = v.dynamic ? v.dynamic[band.index] : 0;
      if (!v.bypassed && !band.bypassed && band.dyn !== 0 && gainShapes.has(band.shape) && Math.abs(dyn) > 0.05) {
        const to = this.yOfGain(band.gain + dyn, a);
        ctx.strokeStyle = colour;
        ctx.globalAlpha = 0.8;
        ctx.lineWidth = 3;
        ctx.beginPath(); ctx.moveTo(x, y); ctx.lineTo(x, to); ctx.stroke();
        ctx.globalAlpha = 1;
      }
      const active = this.drag && this.drag.band === band.index;
      ctx.beginPath();
      ctx.arc(x, y, active || this.hover === band.index ? handleRadius + 1.5 : handleRadius, 0, 2 * Math.PI);
      ctx.fillStyle = band.bypassed ? c.well : colour;
      ctx.fill();
      ctx.lineWidth = 1.5;
      ctx.strokeStyle = band.bypassed ? colour : "rgba(0, 0, 0, 0.55)";
      ctx.stroke();
      label(ctx, String(band.index + 1), x, y + 0.5, { size: 9, colour: band.bypassed ? colour : "#111", align: "center", baseline: "middle", weight: 750 });
    }
  }

  paintOutput(ctx, a, c, v) {
    const x = a.w - meterWidth, top = a.y0, h = a.y1 - a.y0;
    if (!this.gradient || this.gradient.top !== top || this.gradient.h !== h)
      this.gradient = { top, h, fill: levelGradient(ctx, top, h) };
    // The meters' wells and their title are in the backdrop.
    for (let ch = 0; ch < 2; ++ch) {
      const bx = x + ch * 13;
      const bh = (v.rms ? dbFraction(v.rms[ch]) : 0) * h;
      if (bh > 0) {
        ctx.fillStyle = this.gradient.fill;
        ctx.fillRect(bx, top + h - bh, 10, bh);
      }
      if (v.peaks) {
        const py = top + h - dbFraction(v.peaks[ch]) * h;
        ctx.fillStyle = v.peaks[ch] > -0.1 ? c.hot : c.text;
        ctx.fillRect(bx, Math.round(py), 10, 1.5);
      }
    }
  }

  renderReadout() {
    const band = this.drag ? this.bands[this.drag.band] : this.hover >= 0 ? this.bands[this.hover] : null;
    let text = "";
    if (band) {
      const fs = this.sheet.spec(this.ids[band.index].freq), gs = this.sheet.spec(this.ids[band.index].gain);
      text = `Band ${band.index + 1}  ${fs ? formatParam(fs, band.freq) : Math.round(band.freq) + " Hz"}`
        + (gainShapes.has(band.shape) ? `  ${gs ? formatParam(gs, band.gain) : band.gain.toFixed(1) + " dB"}` : "")
        + `  Q ${bandQ(band.q).toFixed(2)}`;
    } else if (this.values && this.values.peaks) {
      const peak = Math.max(...this.values.peaks);
      text = `Out peak ${peak <= -89.95 ? "−∞" : peak.toFixed(1).replace("-", "−")} dB`;
    }
    // A band's figures follow the hand at once; the output peak changes at the readable pace.
    this.readoutText.set(text, band ? `band ${band.index}|${text}` : text ? "peak" : null);
  }

  // ---- editing ----

  nearestBand(px, py) {
    const a = this.area();
    let best = -1, bestDistance = grabRadius;
    for (const band of this.bands) {
      if (!band.on) continue;
      const { x, y } = this.handleAt(band, a);
      const d = Math.hypot(px - x, py - y);
      if (d <= bestDistance) { best = band.index; bestDistance = d; }
    }
    return best;
  }

  localPoint(e) {
    // The page is drawn scaled; the canvas's own size against its on-screen size undoes that.
    const rect = this.plot.canvas.getBoundingClientRect();
    const sx = rect.width ? this.plot.canvas.clientWidth / rect.width : 1;
    const sy = rect.height ? this.plot.canvas.clientHeight / rect.height : 1;
    return { x: (e.clientX - rect.left) * sx, y: (e.clientY - rect.top) * sy };
  }

  setLocal(id, value) {
    const spec = this.sheet.spec(id);
    const v = spec ? snapToStep(spec, value) : value;
    this.local.set(id, { value: v, until: performance.now() + holdAfterEditMs });
    return v;
  }

  bind() {
    const canvas = this.plot.canvas;
    canvas.addEventListener("pointerdown", (e) => this.pointerDown(e));
    canvas.addEventListener("pointermove", (e) => {
      if (this.drag) return;
      const p = this.localPoint(e);
      const band = this.nearestBand(p.x, p.y);
      if (band !== this.hover) {
        this.hover = band;
        canvas.style.cursor = band >= 0 ? "grab" : "";
        this.renderReadout();
        this.invalidate();
      }
    });
    canvas.addEventListener("pointerleave", () => {
      if (this.hover >= 0 && !this.drag) { this.hover = -1; this.renderReadout(); this.invalidate(); }
    });
    canvas.addEventListener("wheel", (e) => this.wheelAt(e), { passive: false });
    canvas.addEventListener("dblclick", (e) => {
      const p = this.localPoint(e);
      const band = this.nearestBand(p.x, p.y);
      if (band < 0) return;
      // Gain back to 0 dB, one undo step.
      const id = this.ids[band].gain;
      paramActions.set(id, this.setLocal(id, 0));
      this.refresh();
    });
  }

  /** Redraws from the last push with the page's own edits on top. */
  refresh() {
    this.values = null;
    this.push(this.lastState || { params: {} }, this.lastMeters);
  }

  push(state, meters) {
    this.lastState = state;
    this.lastMeters = meters;
    super.push(state, meters);
  }

  pointerDown(e) {
    if (e.button !== 0 || this.drag) return;
    const p = this.localPoint(e);
    const index = this.nearestBand(p.x, p.y);
    if (index < 0) return;
    e.preventDefault();
    this.plot.canvas.focus();
    this.plot.canvas.setPointerCapture(e.pointerId);
    const band = this.bands[index];
    const ids = this.ids[index];
    const a = this.area();
    const start = this.handleAt(band, a);
    const drag = {
      band: index, begun: new Set(), sent: new Map(), frame: 0,
      dx: start.x - p.x, dy: start.y - p.y, moved: false, withGain: gainShapes.has(band.shape),
    };
    this.drag = drag;
    this.plot.canvas.style.cursor = "grabbing";

    const send = () => {
      drag.frame = 0;
      for (const id of [ids.freq, ids.gain, ids.q]) {
        const local = this.local.get(id);
        if (!local || drag.sent.get(id) === local.value) continue;
        if (!drag.begun.has(id)) { drag.begun.add(id); paramActions.begin(id); }
        drag.sent.set(id, local.value);
        paramActions.move(id, local.value);
      }
    };
    drag.send = () => { if (!drag.frame) drag.frame = requestAnimationFrame(send); };
    const move = (ev) => {
      const q = this.localPoint(ev);
      const x = q.x + drag.dx, y = q.y + drag.dy;
      if (!drag.moved && Math.hypot(q.x - p.x, q.y - p.y) < 2) return;
      drag.moved = true;
      const area = this.area();
      this.setLocal(ids.freq, unitToFreq((x - area.x0) / (area.x1 - area.x0)));
      if (drag.withGain) {
        const mid = (area.y0 + area.y1) / 2;
        this.setLocal(ids.gain, -(y - mid) / ((area.y1 - area.y0) / 2) * gainRange);
      }
      drag.send();
      this.refresh();
    };
    const up = () => {
      const canvas = this.plot.canvas;
      canvas.removeEventListener("pointermove", move);
      canvas.removeEventListener("pointerup", up);
      canvas.removeEventListener("pointercancel", up);
      if (drag.frame) cancelAnimationFrame(drag.frame);
      send();
      for (const id of drag.begun) paramActions.end(id);
      for (const id of drag.begun) this.setLocal(id, this.local.get(id).value);
      this.drag = null;
      canvas.style.cursor = this.hover >= 0 ? "grab" : "";
      this.refresh();
    };
    const canvas = this.plot.canvas;
    canvas.addEventListener("pointermove", move);
    canvas.addEventListener("pointerup", up);
    canvas.addEventListener("pointercancel", up);
    this.renderReadout();
  }

  /** The wheel turns a band's Q: inside a drag as part of it, otherwise as one gesture per burst
      of wheel steps. */
  wheelAt(e) {
    const p = this.localPoint(e);
    const index = this.drag ? this.drag.band : this.nearestBand(p.x, p.y);
    if (index < 0) return;
    e.preventDefault();
    const id = this.ids[index].q;
    const spec = this.sheet.spec(id);
    const current = this.bands[index] ? this.bands[index].q : 0.5;
    const step = (e.deltaY < 0 ? 1 : -1) * (e.shiftKey ? 0.005 : 0.025);
    const next = spec ? fromProportion(spec, toProportion(spec, current) + step) : clamp(current + step, 0, 1);
    this.setLocal(id, next);
    if (this.drag) {
      this.drag.send();
    } else {
      if (!this.wheel) {
        this.wheel = { id, sent: null, frame: 0, timer: 0 };
        paramActions.begin(id);
      }
      const wheel = this.wheel;
      if (wheel.id !== id) return;
      if (!wheel.frame) wheel.frame = requestAnimationFrame(() => {
        wheel.frame = 0;
        const v = this.local.get(id).value;
        if (v !== wheel.sent) paramActions.move(id, (wheel.sent = v));
      });
      clearTimeout(wheel.timer);
      wheel.timer = setTimeout(() => {
        if (wheel.frame) cancelAnimationFrame(wheel.frame);
        const v = this.local.get(id).value;
        if (v !== wheel.sent) paramActions.move(id, v);
        paramActions.end(id);
        this.setLocal(id, v);
        this.wheel = null;
      }, wheelQuietMs);
    }
    this.refresh();
  }

  destroy() {
    if (this.wheel) {
      clearTimeout(this.wheel.timer);
      paramActions.end(this.wheel.id);
      this.wheel = null;
    }
    this.stopFontWatch();
    super.destroy();
  }
}

