// The pitch corrector's tuner: the note it corrects to, the frequency it hears, a needle for the
// correction in cents (±50) and a light that shows whether it is tracking. The needle glides to
// its reading unless motion is reduced. The needle has a canvas of its own between the dial's
// scale and its figures (needle.js), so that its glide does not draw the tuner again: the
// tuner's canvas is drawn only when its figures change.

import { Display, bypassNotice, clamp, colours, displaySettings, isNum, label } from "./canvas.js";
import { el } from "../dom.js";
import { noteName } from "../format.js";
import { Needle, angleOf, centsRange } from "./needle.js";

/** The corrector's reference pitch for A4 in Hz (440 unless set otherwise). */
function reference(state, key) {
  const v = state.params[`${key}_ref_hz`];
  return isNum(v) && v >= 400 && v <= 480 ? v : 440;
}

export class TunerDisplay extends Display {
  constructor(key, sheet) {
    super(key, sheet);
    // The dial's box carries the look of a display canvas and the scale; over it the needle, and
    // over that the canvas with the figures (the note is written across the needle).
    this.dial = this.surface("unit-view__face", "Tuner");
    this.box = el("div.unit-view__canvas.unit-view__canvas--tuner");
    this.dial.backdropOn = this.box;
    const needle = el("canvas.unit-view__needle", { "aria-hidden": "true" });
    this.box.append(needle, this.dial.canvas);
    this.node.append(this.box);
    this.needle = new Needle(needle);
    this.needleWant = "";
    this.picture = "";
  }

  update(state) {
    const bypassed = this.unitOff(state);
    const tracking = !bypassed && state.tracking === true;
    const midi = isNum(state.targetMidi) && state.targetMidi >= 0 && state.targetMidi <= 127 ? Math.round(state.targetMidi) : null;
    const v = {
      bypassed,
      tracking,
      hz: !bypassed && isNum(state.inputHz) && state.inputHz > 0 && state.inputHz < 20000 ? state.inputHz : null,
      targetHz: tracking && midi !== null ? reference(state, this.key) * Math.pow(2, (midi - 69) / 12) : null,
      note: tracking && midi !== null ? noteName(midi) : null,
      // The corrector reports the correction it applies (target minus input); the needle shows
      // where the input sits against the target, flat to the left.
      cents: tracking && isNum(state.cents) ? -clamp(state.cents, -centsRange * 2, centsRange * 2) : 0,
    };
    const p = this.values;
    const changed = !p || p.bypassed !== v.bypassed || p.tracking !== v.tracking || p.hz !== v.hz || p.note !== v.note
      || p.cents !== v.cents || p.targetHz !== v.targetHz;
    this.values = v;
    this.bypassed = bypassed;
    // The figures: what it hears, the note it takes it to and by how much.
    this.numbers.take("hz", v.hz);
    this.numbers.take("targetHz", v.targetHz);
    this.numbers.take("note", v.note);
    this.numbers.take("cents", v.tracking ? Math.round(v.cents) : null);
    return changed;
  }

  paint() {
    const v = this.values;
    if (!v) return;
    const s = this.dial, ctx = s.ctx, c = colours();
    const w = s.width, h = s.height;
    const cx = w / 2, cy = h - 14, r = Math.min(w * 0.42, h - 30);
    this.placeNeedle(v, c, cx, cy, r);

    const note = this.numbers.get("note"), cents = this.numbers.get("cents");
    const hz = this.numbers.get("hz"), targetHz = this.numbers.get("targetHz");
    const noteText = note || "—";
    const centsText = isNum(cents) ? `${cents >= 0 ? "+" : "−"}${Math.abs(cents).toFixed(0)} ¢` : "";
    const hzText = isNum(hz) ? `${hz.toFixed(1)} Hz` : "no pitch";
    const targetText = isNum(targetHz) ? `${targetHz.toFixed(1)} Hz` : "—";
    if (this.node.dataset.note !== (note || "")) this.node.dataset.note = note || "";
    const centsData = isNum(cents) ? String(cents) : "";
    if (this.node.dataset.cents !== centsData) this.node.dataset.cents = centsData;

    // The canvas holds nothing that moves with the needle: it is drawn again only when a figure,
    // the unit's state, the settings or the size changed.
    const picture = [s.canvas.width, s.canvas.height, v.bypassed, v.tracking, displaySettings.calm, noteText, centsText,
      hzText, targetText].join("|");
    if (picture === this.picture) return;
    this.picture = picture;

    // The scale: an arc of ±50 cents across the upper part, with the in-tune stretch under the
    // needle.
    s.backdrop((back) => {
      back.lineCap = "round";
      back.lineWidth = 6;
      back.strokeStyle = c.well;
      back.beginPath(); back.arc(cx, cy, r, angleOf(-centsRange), angleOf(centsRange)); back.stroke();
      back.lineWidth = 1;
      for (let cents = -centsRange; cents <= centsRange; cents += 10) {
        const a = angleOf(cents), inner = cents === 0 || cents % 50 === 0 ? r - 16 : r - 10;
        back.strokeStyle = cents === 0 ? c.soft : c.quiet;
        back.beginPath();
        back.moveTo(cx + Math.cos(a) * inner, cy + Math.sin(a) * inner);
        back.lineTo(cx + Math.cos(a) * (r - 5), cy + Math.sin(a) * (r - 5));
        back.stroke();
      }
      label(back, "−50", cx + Math.cos(angleOf(-centsRange)) * (r + 4) - 4, cy + Math.sin(angleOf(-centsRange)) * (r + 4), { size: 9, align: "right" });
      label(back, "+50", cx + Math.cos(angleOf(centsRange)) * (r + 4) + 4, cy + Math.sin(angleOf(centsRange)) * (r + 4), { size: 9 });
      label(back, "flat", cx - r * 0.62, cy - 4, { size: 9, align: "center" });
      label(back, "sharp", cx + r * 0.62, cy - 4, { size: 9, align: "center" });
      label(back, "Input", 14, 22, { size: 9 });
      label(back, "Target", 14, 66, { size: 9 });
      back.lineCap = "round";
      back.lineWidth = 6;
      back.strokeStyle = v.bypassed ? "rgba(255, 255, 255, 0.08)" : "rgba(95, 209, 139, 0.35)";
      back.beginPath(); back.arc(cx, cy, r, angleOf(-5), angleOf(5)); back.stroke();
    }, v.bypassed ? "off" : "on");

    // The note and its readings.
    label(ctx, noteText, cx, cy - r * 0.38, { size: 30, colour: v.tracking ? c.text : c.quiet, align: "center", weight: 700 });
    label(ctx, centsText, cx, cy - r * 0.38 + 18, { size: 11, colour: c.soft, align: "center" });
    // What it hears and where it takes it.
    label(ctx, hzText, 14, 42, { size: 17, colour: isNum(hz) ? c.text : c.quiet, weight: 650 });
    label(ctx, targetText, 14, 86, { size: 17, colour: isNum(targetHz) ? c.soft : c.quiet, weight: 650 });

    // The tracking light.
    const lx = w - 70, ly = h - 10;
    ctx.beginPath();
    ctx.arc(lx, ly, 5, 0, 2 * Math.PI);
    ctx.fillStyle = v.tracking ? c.on : "#2a2f38";
    ctx.fill();
    if (v.tracking && !displaySettings.calm) {
      ctx.strokeStyle = "rgba(95, 209, 139, 0.45)";
      ctx.lineWidth = 3;
      ctx.stroke();
    }
    label(ctx, v.tracking ? "Tracking" : "Idle", lx + 10, ly + 4, { size: 10, colour: v.tracking ? c.on : c.quiet });

    if (v.bypassed) bypassNotice(ctx, w, h);
  }

  /** Gives the needle its reading and look when they changed. */
  placeNeedle(v, c, cx, cy, r) {
    const s = this.dial;
    const want = {
      width: s.width, height: s.height, ratio: s.ratio, cx, cy, r, cents: v.cents, tracking: v.tracking,
      colour: Math.abs(v.cents) <= 5 ? c.on : c.accent, calm: displaySettings.calm, lowCpu: displaySettings.lowCpu,
    };
    const key = Object.values(want).join("|");
    if (key === this.needleWant) return;
    this.needleWant = key;
    this.needle.take(want);
  }

  /** The needle's pixels as { width, height, data }, for the tests. */
  readNeedle() {
    return this.needle.read();
  }

  destroy() {
    this.needle.destroy();
    super.destroy();
  }
}
