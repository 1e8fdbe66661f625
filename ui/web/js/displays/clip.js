// The clipper's display: the waveform before and after clipping (240 points, the newest 20 ms
// or so) with the ceiling drawn across it, the spectra before and after (64 bands, 30 Hz to
// 20 kHz), and the gain the clipping takes away.

import {
  Display, barMeter, bypassNotice, clamp, colours, isNum, label, readings, reading, same,
} from "./canvas.js";
import { reductionDb } from "../readings.js";

export const scopePoints = 240;
export const clipBands = 64;
const scopeRange = 1.5;
const bandFloor = -90;
const bandCeiling = 6;
const grRange = 24;

export class ClipDisplay extends Display {
  constructor(key, sheet) {
    super(key, sheet);
    this.scope = this.surface("unit-view__canvas unit-view__canvas--scope", "Clipper: waveform before and after");
    this.spectrum = this.surface("unit-view__canvas unit-view__canvas--bands", "Clipper: spectrum before and after");
    this.node.append(this.scope.canvas, this.spectrum.canvas);
    this.node.classList.add("unit-view--pair");
  }

  update(state, m) {
    const bypassed = this.unitOff(state);
    const v = {
      bypassed,
      scopePre: bypassed ? null : readings(m.scopePre, scopePoints, -scopeRange, scopeRange),
      scopePost: bypassed ? null : readings(m.scopePost, scopePoints, -scopeRange, scopeRange),
      specPre: bypassed ? null : readings(m.specPre, clipBands, bandFloor, bandCeiling),
      specPost: bypassed ? null : readings(m.specPost, clipBands, bandFloor, bandCeiling),
      reduction: bypassed ? null : reductionDb(reading(m.reductionDb, -grRange * 4, grRange * 4)),
      ceiling: reading(m.ceilingDb, -60, 6),
    };
    const p = this.values;
    const changed = !p || p.bypassed !== v.bypassed || p.reduction !== v.reduction || p.ceiling !== v.ceiling
      || !same(p.scopePre, v.scopePre) || !same(p.scopePost, v.scopePost) || !same(p.specPre, v.specPre) || !same(p.specPost, v.specPost);
    this.values = v;
    this.bypassed = bypassed;
    return changed;
  }

  paint() {
    const v = this.values;
    if (!v) return false;
    this.paintScope(this.scope, v);
    this.paintBands(this.spectrum, v);
    return false;
  }

  paintScope(surface, v) {
    const ctx = surface.ctx, c = colours();
    const w = surface.width, h = surface.height;
    const grX = w - 16, plotW = grX - 8;
    const yOf = (s) => h / 2 - clamp(s, -scopeRange, scopeRange) / scopeRange * (h / 2 - 4);
    surface.backdrop((back) => {
      back.fillStyle = c.well;
      back.fillRect(0, 0, plotW, h);
      back.strokeStyle = c.grid;
      back.lineWidth = 1;
      for (const s of [-1, 0, 1]) {
        const y = Math.round(yOf(s)) + 0.5;
        back.beginPath(); back.moveTo(0, y); back.lineTo(plotW, y); back.stroke();
      }
      barMeter(back, grX, 4, 10, h - 18, 0, null);
      label(back, "GR", grX + 5, h - 3, { size: 9, align: "center" });
    });
    if (!v.bypassed) {
      const xOf = (i) => (i / (scopePoints - 1)) * plotW;
      if (v.scopePre) {
        ctx.beginPath();
        ctx.moveTo(0, h / 2);
        for (let i = 0; i < scopePoints; ++i) ctx.lineTo(xOf(i), yOf(v.scopePre[i]));
        ctx.lineTo(plotW, h / 2);
        ctx.closePath();
        ctx.fillStyle = "rgba(170, 176, 188, 0.22)";
        ctx.fill();
      }
      if (v.scopePost) {
        ctx.beginPath();
        for (let i = 0; i < scopePoints; ++i) {
          if (i === 0) ctx.moveTo(xOf(i), yOf(v.scopePost[i])); else ctx.lineTo(xOf(i), yOf(v.scopePost[i]));
        }
        ctx.strokeStyle = c.accent;
        ctx.lineWidth = 1;
        ctx.stroke();
      }
    }
    if (isNum(v.ceiling)) {
      const level = Math.pow(10, v.ceiling / 20);
      const colour = v.bypassed ? c.quiet : c.hot;
      ctx.strokeStyle = colour;
      ctx.setLineDash([5, 4]);
      ctx.lineWidth = 1;
      for (const s of [level, -level]) {
        const y = Math.round(yOf(s)) + 0.5;
        ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(plotW, y); ctx.stroke();
      }
      ctx.setLineDash([]);
      label(ctx, `Ceiling ${v.ceiling.toFixed(1).replace("-", "−")} dB`, 6, Math.max(11, yOf(level) - 4), { size: 9, colour });
    }
    // Gain reduction, falling from the top.
    const depth = isNum(v.reduction) ? clamp(-v.reduction / grRange, 0, 1) * (h - 18) : 0;
    if (depth > 0) {
      ctx.fillStyle = c.gr;
      ctx.fillRect(grX, 4, 10, depth);
    }
    if (v.bypassed) bypassNotice(ctx, w, h);
  }

  paintBands(surface, v) {
    const ctx = surface.ctx, c = colours();
    const w = surface.width, h = surface.height;
    const top = 4, bottom = h - 14;
    const yOf = (db) => top + (bandCeiling - clamp(db, bandFloor, bandCeiling)) / (bandCeiling - bandFloor) * (bottom - top);
    surface.backdrop((back) => {
      back.fillStyle = c.well;
      back.fillRect(0, 0, w, h);
      back.strokeStyle = c.grid;
      back.lineWidth = 1;
      for (const db of [0, -24, -48, -72]) {
        const y = Math.round(yOf(db)) + 0.5;
        back.beginPath(); back.moveTo(0, y); back.lineTo(w, y); back.stroke();
        label(back, db === 0 ? "0 dB" : `−${-db}`, w - 4, y - 2, { size: 8, align: "right" });
      }
      // Bands are spaced evenly on a log axis from 30 Hz to 20 kHz.
      const xOfHz = (hz) => Math.log(hz / 30) / Math.log(20000 / 30) * w;
      for (const hz of [100, 1000, 10000]) label(back, hz >= 1000 ? `${hz / 1000}k` : String(hz), xOfHz(hz), h - 3, { size: 9, align: "center" });
    });
    if (!v.bypassed) {
      const bw = w / clipBands;
      if (v.specPre) {
        ctx.fillStyle = "rgba(170, 176, 188, 0.28)";
        for (let e = 0; e < clipBands; ++e) {
          const y = yOf(v.specPre[e]);
          ctx.fillRect(e * bw + 0.5, y, Math.max(1, bw - 1), bottom - y);
        }
      }
      if (v.specPost) {
        ctx.beginPath();
        for (let e = 0; e < clipBands; ++e) {
          const x = (e + 0.5) * bw, y = yOf(v.specPost[e]);
          if (e === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
        }
        ctx.strokeStyle = c.accent;
        ctx.lineWidth = 1;
        ctx.stroke();
      }
    }
    if (v.bypassed) bypassNotice(ctx, w, h);
  }
}
