// The microphone button: a click starts or finishes listening (or stops a spoken reply), holding
// it talks for as long as it is held, and while the assistant listens the live waveform of the
// voice it hears is drawn beside it.

import { sendAction } from "../kit/bridge.js";
import { el, setAttr, setHidden } from "./dom.js";

/** Pressed longer than this, the button talks while held instead of toggling. */
export const holdAfterMs = 350;
const waveWidth = 240;
const waveHeight = 30;

export class MicButton {
  constructor(panel) {
    this.panel = panel;
    this.voice = "idle";
    this.node = el("button.mic", {
      type: "button", "aria-label": "Microphone", "aria-pressed": "false",
      "data-hint": "Click to talk, click again to finish; or hold to talk while held",
    }, micIcon());
    this.wave = el("canvas.mic__wave", { width: waveWidth * 2, height: waveHeight * 2, "aria-hidden": "true", hidden: true });
    this.holding = false;
    this.timer = null;

    this.node.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      this.node.setPointerCapture?.(e.pointerId);
      clearTimeout(this.timer);
      this.timer = setTimeout(() => this.beginHold(), holdAfterMs);
    });
    const release = () => {
      if (this.timer === null && !this.holding) return;
      clearTimeout(this.timer);
      this.timer = null;
      if (this.holding) this.endHold();
      else sendAction("microphone");
    };
    this.node.addEventListener("pointerup", release);
    this.node.addEventListener("pointercancel", () => { if (this.holding) this.endHold(); clearTimeout(this.timer); this.timer = null; });
    // The keyboard clicks; a pointer click was handled on release.
    this.node.addEventListener("click", (e) => { if (e.detail === 0) sendAction("microphone"); });
  }

  beginHold() {
    this.timer = null;
    this.holding = true;
    this.node.classList.add("mic--held");
    sendAction("holdTalk", { hold: true });
    if (this.voice !== "listening") sendAction("microphone");
  }

  endHold() {
    this.holding = false;
    this.node.classList.remove("mic--held");
    sendAction("holdTalk", { hold: false });
    // Letting go finishes the turn the hold began.
    if (this.voice === "listening") sendAction("microphone");
  }

  render(state) {
    this.voice = typeof state.voice === "string" ? state.voice : "idle";
    const listening = this.voice === "listening";
    setAttr(this.node, "aria-pressed", listening ? "true" : "false");
    if (this.node.dataset.voice !== this.voice) this.node.dataset.voice = this.voice;
    setHidden(this.wave, !listening);
    if (listening) drawWave(this.wave, state.voiceWave, Number(state.voiceLevel) || 0);
  }
}

/** Draws the waveform history (256 values, oldest first) as mirrored bars. */
export function drawWave(canvas, values, level) {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const w = canvas.width, h = canvas.height;
  ctx.clearRect(0, 0, w, h);
  const wave = Array.isArray(values) ? values : [];
  const n = wave.length;
  ctx.fillStyle = getComputedStyle(canvas).color || "#f0b64a";
  if (n === 0) return;
  const step = w / n;
  for (let i = 0; i < n; ++i) {
    const v = Number(wave[i]);
    const a = Number.isFinite(v) ? Math.min(1, Math.abs(v)) : 0;
    const bar = Math.max(1, a * (h - 2));
    ctx.fillRect(i * step, (h - bar) / 2, Math.max(1, step - 0.5), bar);
  }
  canvas.dataset.level = String(Math.round(Math.min(1, Math.max(0, level)) * 100));
}

function micIcon() {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  svg.classList.add("mic__icon");
  for (const d of ["M12 3a3 3 0 0 1 3 3v6a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3z", "M6 11a6 6 0 0 0 12 0", "M12 17v4", "M9 21h6"]) {
    const path = document.createElementNS(ns, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}
