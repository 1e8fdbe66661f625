// Time-based units: the tape delay's time and tempo, with the note it is synced to and its
// repeats fading along a time line; the ghost unit's envelope, rise time and tempo, with the
// fallback tempo marked as such.

import {
  Display, bypassNotice, clamp, colours, displaySettings, isNum, label, linearToDb, reading,
} from "./canvas.js";
import { formatMs } from "../format.js";
import { ScrollingTrace } from "./trace.js";

// The delay's sync modes, in the order of its "Sync" choice.
const syncFree = 0;
const syncHost = 2;
const timelineMs = 4000;

function bpmText(bpm) {
  return isNum(bpm) && bpm > 0 ? `${bpm.toFixed(bpm % 1 ? 1 : 0)} BPM` : "no tempo";
}

export class DelayDisplay extends Display {
  constructor(key, sheet) {
    super(key, sheet);
    this.line = this.surface("unit-view__canvas unit-view__canvas--delay", "Delay time");
    this.node.append(this.line.canvas);
  }

  choiceName(state, id) {
    const spec = this.sheet.spec(id);
    const v = state.params[id];
    if (!spec || !isNum(v)) return null;
    const name = spec.choices[Math.round(v - spec.min)];
    return typeof name === "string" ? name : null;
  }

  update(state, m) {
    const bypassed = this.unitOff(state);
    const syncValue = state.params[`${this.key}_sync`];
    const sync = isNum(syncValue) ? clamp(Math.round(syncValue), 0, 2) : syncFree;
    const feedback = state.params[`${this.key}_feedback`];
    const v = {
      bypassed,
      timeMs: reading(m.timeMs, 0, 10000),
      bpm: reading(m.bpm, 0, 1000),
      sync,
      division: sync === syncFree ? null : this.choiceName(state, `${this.key}_division`),
      feedback: isNum(feedback) ? clamp(feedback / 100, 0, 0.95) : 0.5,
    };
    const p = this.values;
    const changed = !p || Object.keys(v).some((k) => p[k] !== v[k]);
    this.values = v;
    this.bypassed = bypassed;
    this.numbers.take("timeMs", v.timeMs);
    this.numbers.take("bpm", v.bpm);
    return changed;
  }

  paint() {
    const v = this.values;
    if (!v) return false;
    const s = this.line, ctx = s.ctx, c = colours();
    const w = s.width, h = s.height;
    s.clear();

    label(ctx, "Delay", 12, 18, { size: 10 });
    const timeMs = this.numbers.get("timeMs"), bpm = this.numbers.get("bpm");
    label(ctx, isNum(timeMs) ? formatMs(timeMs) : "no reading", 12, 44, { size: 26, colour: c.text, weight: 700 });
    const synced = v.sync === syncFree ? "Free time" : `${v.division || "?"} at ${bpmText(bpm)}${v.sync === syncHost ? " (host)" : ""}`;
    label(ctx, synced, 12, 64, { size: 12, colour: v.sync === syncFree || v.bypassed ? c.soft : c.accent });
    if (v.sync === syncFree) label(ctx, `Tempo ${bpmText(bpm)}`, 12, 80, { size: 10 });

    // The repeats on a four-second line, each quieter by the feedback.
    const left = 210, right = w - 14, base = h - 22, top = 14;
    ctx.strokeStyle = c.gridStrong;
    ctx.lineWidth = 1;
    ctx.beginPath(); ctx.moveTo(left, base + 0.5); ctx.lineTo(right, base + 0.5); ctx.stroke();
    for (let ms = 0; ms <= timelineMs; ms += 500) {
      const x = left + (ms / timelineMs) * (right - left);
      ctx.beginPath(); ctx.moveTo(x + 0.5, base); ctx.lineTo(x + 0.5, base + (ms % 1000 ? 3 : 6)); ctx.stroke();
      if (ms % 1000 === 0) label(ctx, `${ms / 1000} s`, x, h - 4, { size: 9, align: "center" });
    }
    const xOf = (ms) => left + (ms / timelineMs) * (right - left);
    ctx.fillStyle = c.soft;
    ctx.fillRect(xOf(0) - 1.5, top, 3, base - top);
    if (!v.bypassed && isNum(v.timeMs) && v.timeMs >= 1) {
      let level = 1;
      for (let n = 1; n * v.timeMs <= timelineMs && n < 200 && level > 0.02; ++n) {
        level = n === 1 ? 0.85 : level * v.feedback;
        const x = xOf(n * v.timeMs);
        ctx.fillStyle = c.accent;
        ctx.globalAlpha = 0.35 + 0.65 * level;
        ctx.fillRect(x - 1.5, base - (base - top) * level, 3, (base - top) * level);
      }
      ctx.globalAlpha = 1;
    }
    if (v.bypassed) bypassNotice(ctx, w, h);
    return false;
  }
}

// About six seconds of pushes at 20 a second, drawn from −60 dB at the bottom to 0 dB.
const envelopeLength = 120;
const envelopeShare = (db) => clamp((db + 60) / 60, 0, 1);

export class GhostDisplay extends Display {
  constructor(key, sheet) {
    super(key, sheet);
    this.trace = this.surface("unit-view__canvas unit-view__canvas--ghost", "Ghost envelope");
    this.node.append(this.trace.canvas);
    this.history = new ScrollingTrace(envelopeLength);
    this.quiet = true;
  }

  update(state, m) {
    const bypassed = this.unitOff(state);
    // The envelope is the peak since the last push, 0..1 or so.
    const envelope = bypassed ? null : reading(m.envelope, 0, 4);
    this.history.push(envelopeShare(envelope === null ? -90 : linearToDb(envelope)));
    const quiet = this.history.quiet();
    const v = {
      bypassed,
      envelope,
      riseMs: reading(m.riseMs, 0, 60000),
      tempo: reading(m.tempoBpm, 0, 1000),
      fallback: m.tempoFallback === true,
    };
    const p = this.values;
    const changed = !p || p.bypassed !== v.bypassed || p.riseMs !== v.riseMs || p.tempo !== v.tempo || p.fallback !== v.fallback
      || p.envelope !== v.envelope || !(quiet && this.quiet);
    this.quiet = quiet;
    if (bypassed) this.history.reset();
    this.values = v;
    this.bypassed = bypassed;
    this.numbers.take("riseMs", v.riseMs);
    // A tempo that turns into the fallback (or back) says so at once.
    this.numbers.take("tempo", v.tempo, v.fallback ? "fallback" : "host");
    return changed;
  }

  paint() {
    const v = this.values;
    if (!v) return false;
    const s = this.trace, ctx = s.ctx, c = colours();
    const w = s.width, h = s.height;
    const left = 12, right = w - 150, top = 8, bottom = h - 8;
    const yOf = (db) => bottom - envelopeShare(db) * (bottom - top);
    s.backdrop((back) => {
      back.fillStyle = c.well;
      back.fillRect(left, top, right - left, bottom - top);
      back.strokeStyle = c.grid;
      for (const db of [-12, -24, -36, -48]) {
        const y = Math.round(yOf(db)) + 0.5;
        back.beginPath(); back.moveTo(left, y); back.lineTo(right, y); back.stroke();
      }
      label(back, "Envelope", left + 6, top + 13, { size: 9 });
      label(back, "Rise", right + 16, top + 12, { size: 9 });
    });
    if (!v.bypassed) {
      if (displaySettings.calm) {
        // Without motion the envelope is a level bar rather than a moving trace.
        const y = yOf(v.envelope === null ? -90 : linearToDb(v.envelope));
        ctx.fillStyle = "rgba(232, 111, 208, 0.45)";
        ctx.fillRect(left, y, right - left, bottom - y);
      } else {
        this.history.draw(ctx, {
          x: left, w: right - left, base: bottom, height: bottom - top, down: false, ratio: s.ratio,
          fill: "rgba(232, 111, 208, 0.22)", stroke: "#e86fd0", lineWidth: 1.5,
        });
      }
    }
    const nx = right + 16;
    label(ctx, formatMs(this.numbers.get("riseMs")), nx, top + 30, { size: 16, colour: c.text, weight: 650 });
    label(ctx, v.fallback ? "Tempo (fallback)" : "Tempo", nx, top + 52, { size: 9, colour: v.fallback && !v.bypassed ? c.accent : c.quiet });
    label(ctx, bpmText(this.numbers.get("tempo")), nx, top + 70, { size: 16, colour: v.fallback ? c.soft : c.text, weight: 650 });
    if (v.fallback) label(ctx, "No host tempo", nx, top + 86, { size: 9, colour: c.quiet });
    if (v.bypassed) bypassNotice(ctx, w, h);
    return false;
  }
}
