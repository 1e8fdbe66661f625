// Units that turn the level down (the compressors, the channel strip, the de-esser, the tape
// limiter, the limiter): the output VU with a gain-reduction meter beside it and the reduction
// of the last seconds drawn as a trace; the limiter adds its true peak, the channel strip its
// gate.

import {
  Display, displaySettings, barMeter, bypassNotice, clamp, colours, dbFraction, isNum, label, levelGradient, reading,
} from "./canvas.js";
import { reductionDb } from "../readings.js";
import { formatDb } from "../format.js";
import { ScrollingTrace } from "./trace.js";

const grRange = 24;
// About eight seconds of pushes at 20 a second.
const historyLength = 160;

export class DynamicsDisplay extends Display {
  constructor(key, sheet) {
    super(key, sheet);
    this.surfaceMain = this.surface("unit-view__canvas unit-view__canvas--dynamics", "Level and gain reduction");
    this.node.append(this.surfaceMain.canvas);
    this.trace = new ScrollingTrace(historyLength);
    this.historyQuiet = true;
  }

  update(state, m) {
    const bypassed = this.unitOff(state);
    const vu = reading(isNum(m.vuDb) ? m.vuDb : m.outputDb, -90, 12);
    const v = {
      bypassed,
      vu: bypassed ? null : vu,
      input: bypassed ? null : reading(isNum(m.inDb) ? m.inDb : m.inputDb, -90, 12),
      reduction: bypassed ? null : reductionDb(reading(m.reductionDb, -96, 96)),
      truePeak: bypassed || !("truePeakDb" in m) ? null : reading(m.truePeakDb, -90, 12),
      gate: bypassed || !("gateDb" in m) ? null : reductionDb(reading(m.gateDb, -96, 96)),
      hasVu: "vuDb" in m,
      hasTruePeak: "truePeakDb" in m,
      hasGate: "gateDb" in m,
    };
    // The trace keeps moving while it still shows reduction; a quiet unit stops redrawing.
    const gr = isNum(v.reduction) ? clamp(-v.reduction, 0, grRange) : 0;
    this.trace.push(gr / grRange);
    const quiet = this.trace.quiet();
    const p = this.values;
    const changed = !p || p.bypassed !== v.bypassed || p.vu !== v.vu || p.input !== v.input || p.reduction !== v.reduction
      || p.truePeak !== v.truePeak || p.gate !== v.gate || !(quiet && this.historyQuiet);
    this.historyQuiet = quiet;
    if (bypassed) this.trace.reset();
    this.values = v;
    this.bypassed = bypassed;
    for (const name of ["reduction", "truePeak", "gate", "vu"]) this.numbers.take(name, v[name]);
    return changed;
  }

  paint() {
    const v = this.values;
    if (!v) return false;
    const s = this.surfaceMain, ctx = s.ctx, c = colours();
    const w = s.width, h = s.height;
    const top = 6, bottom = h - 16, mh = bottom - top;
    const titles = ["IN", v.hasVu ? "VU" : "OUT", "GR"].concat(v.hasGate ? ["GATE"] : []);
    const traceX = 8 + titles.length * 22 + 22, traceW = w - traceX - 110;
    // The numbers on the right: the reduction, then the true peak, the gate or the level.
    const nx = w - 100;
    const second = v.hasTruePeak ? "True peak" : v.hasGate ? "Gate" : v.hasVu ? "VU" : "Output";
    s.backdrop((back) => {
      titles.forEach((title, i) => {
        barMeter(back, 8 + i * 22, top, 12, mh, 0, null);
        label(back, title, 8 + i * 22 + 6, h - 4, { size: 9, align: "center" });
      });
      // Scale of the reduction meters: 0 at the top to −24 dB.
      for (const db of [0, 6, 12, 18, 24])
        label(back, db === 0 ? "0" : `−${db}`, traceX - 22, top + (db / grRange) * mh + 3, { size: 8 });
      back.fillStyle = c.well;
      back.fillRect(traceX, top, traceW, mh);
      back.strokeStyle = c.grid;
      back.lineWidth = 1;
      for (const db of [6, 12, 18]) {
        const y = Math.round(top + (db / grRange) * mh) + 0.5;
        back.beginPath(); back.moveTo(traceX, y); back.lineTo(traceX + traceW, y); back.stroke();
      }
      label(back, "Gain reduction", traceX + 6, top + 12, { size: 9 });
      label(back, "Reduction", nx, top + 12, { size: 9 });
      label(back, second, nx, top + 52, { size: 9 });
    }, `${titles.join()}|${second}`);
    if (!this.gradient || this.gradientHeight !== mh) {
      this.gradient = levelGradient(ctx, top, mh);
      this.gradientHeight = mh;
    }
    const bar = (i, fraction, fill, fromTop) => {
      const f = clamp(fraction, 0, 1), bh = f * mh;
      if (bh <= 0) return;
      ctx.fillStyle = fill;
      ctx.fillRect(8 + i * 22, fromTop ? top : top + mh - bh, 12, bh);
    };
    bar(0, dbFraction(v.input), this.gradient, false);
    bar(1, dbFraction(v.vu), this.gradient, false);
    bar(2, isNum(v.reduction) ? -v.reduction / grRange : 0, c.gr, true);
    if (v.hasGate) bar(3, isNum(v.gate) ? -v.gate / grRange : 0, c.send, true);

    // Reduction of the last seconds; with reduce motion only the meters move.
    if (!v.bypassed && !displaySettings.calm && traceW > 20) {
      this.trace.draw(ctx, {
        x: traceX, w: traceW, base: top, height: mh, down: true, ratio: s.ratio,
        fill: "rgba(255, 154, 60, 0.22)", stroke: c.gr, lineWidth: 1.5,
      });
    }

    // The numbers, under their titles in the backdrop.
    const number = (text, y, colour) => label(ctx, text, nx, y + 17, { size: 16, colour: colour || c.text, weight: 650 });
    const n = (name) => this.numbers.get(name);
    number(formatDb(n("reduction")), top + 12, v.bypassed ? c.quiet : c.gr);
    if (v.hasTruePeak) number(formatDb(n("truePeak")), top + 52, isNum(n("truePeak")) && n("truePeak") > -0.1 ? c.hot : c.text);
    else if (v.hasGate) number(formatDb(n("gate")), top + 52, v.bypassed ? c.quiet : c.send);
    else number(formatDb(n("vu")), top + 52);
    if (v.bypassed) bypassNotice(ctx, w, h);
    return false;
  }
}
