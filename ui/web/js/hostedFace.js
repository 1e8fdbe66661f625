// A hosted plug-in's controls drawn by the page: the compact face (knobs for its main
// parameters, read with hostedFaceGet and moved with hostedFaceSet as gestures) and the full
// list of its parameters (read with params, set with set). Knob travel is the plug-in's own
// normalised range; a typed value goes in display units, so the native side can land it on the
// exact value the plug-in shows. Parameter names and value texts come from the plug-in: text only.

import { hostCall } from "../kit/bridge.js";
import { el, setText, toggleClass } from "./dom.js";

export const compactControls = 6;
const readEveryMs = 250;
const dragPixels = 180;

const text = (value) => (typeof value === "string" ? value : "");

/** The number a value text starts with ("-12.5 dB" -> -12.5), or null. */
export function leadingNumber(value) {
  const found = text(value).replace(/−/g, "-").match(/[-+]?\d*\.?\d+(?:e[-+]?\d+)?/i);
  if (!found) return null;
  const n = Number(found[0]);
  return Number.isFinite(n) ? n : null;
}

/** The parameters worth a knob: automatable, continuous, not the plug-in's own bypass. */
export function mainParameters(list, n = compactControls) {
  const usable = (Array.isArray(list) ? list : []).filter((p) => p && typeof p === "object" && p.automatable !== false
    && !/bypass|^on$|^power$/i.test(text(p.name)));
  const continuous = usable.filter((p) => !p.discrete);
  return (continuous.length >= n ? continuous : usable).slice(0, n);
}

/** The display range of a parameter from its texts at 0 and 1, when both are numbers. */
function displayRange(p) {
  const lo = leadingNumber(p.min), hi = leadingNumber(p.max);
  return lo !== null && hi !== null && hi > lo ? { min: lo, max: hi } : null;
}

function arcPath(proportion) {
  const start = -135, sweep = 270 * Math.min(1, Math.max(0, proportion));
  const r = 20, cx = 26, cy = 26;
  const point = (deg) => {
    const a = ((deg - 90) * Math.PI) / 180;
    return `${(cx + r * Math.cos(a)).toFixed(2)} ${(cy + r * Math.sin(a)).toFixed(2)}`;
  };
  if (sweep <= 0.01) return `M ${point(start)}`;
  return `M ${point(start)} A ${r} ${r} 0 ${sweep > 180 ? 1 : 0} 1 ${point(start + sweep)}`;
}

const svg = (tag, attrs) => {
  const node = document.createElementNS("http://www.w3.org/2000/svg", tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  return node;
};

class FaceKnob {
  constructor(face, p) {
    this.face = face;
    this.key = text(p.id);
    this.name = text(p.name) || "Control";
    this.range = displayRange(p);
    this.norm = typeof p.value === "number" ? p.value : 0;
    this.held = false;
    this.fill = svg("path", { class: "knob__fill" });
    const dial = svg("svg", { class: "knob__dial", viewBox: "0 0 52 52", "aria-hidden": "true" });
    dial.append(svg("path", { class: "knob__track", d: arcPath(1) }), this.fill);
    this.value = el("button.knob__value", { type: "button", tabindex: "-1", "aria-label": `Type a value for ${this.name}` });
    this.value.addEventListener("click", (e) => { e.stopPropagation(); this.edit(); });
    this.dial = el("div.hface__dial", {
      role: "slider", tabindex: "0", "aria-label": this.name, "aria-valuemin": "0", "aria-valuemax": "100",
      "data-hint": "Drag or use the arrow keys; Enter types a value",
    }, dial);
    this.node = el("div.control.knob.hface__knob", { dataset: { key: this.key } },
      this.dial, el("span.knob__label", { text: this.name }), this.value);
    this.dial.addEventListener("pointerdown", (e) => this.drag(e));
    this.dial.addEventListener("keydown", (e) => this.keys(e));
    this.dial.addEventListener("wheel", (e) => { e.preventDefault(); this.step(e.deltaY < 0 ? 0.02 : -0.02); }, { passive: false });
    this.show(this.norm, text(p.text));
  }

  show(norm, valueText) {
    this.norm = Math.min(1, Math.max(0, norm));
    this.fill.setAttribute("d", arcPath(this.norm));
    this.dial.setAttribute("aria-valuenow", String(Math.round(this.norm * 100)));
    if (valueText) {
      this.dial.setAttribute("aria-valuetext", valueText);
      if (!this.editing) setText(this.value, valueText);
    }
  }

  async send(norm, type) {
    return hostCall("hostedFaceSet", { slot: this.face.slot, key: this.key, value: norm, min: 0, max: 1, discrete: true, type });
  }

  drag(e) {
    if (e.button !== 0) return;
    e.preventDefault();
    this.dial.focus();
    this.dial.setPointerCapture(e.pointerId);
    const startY = e.clientY, start = this.norm;
    this.held = true;
    toggleClass(this.node, "control--active", true);
    this.send(start, "gestureBegin");
    let last = performance.now();
    const move = (ev) => {
      const norm = Math.min(1, Math.max(0, start + (startY - ev.clientY) / dragPixels));
      this.show(norm, "");
      if (performance.now() - last < 30) return;
      last = performance.now();
      this.send(norm);
    };
    const up = async () => {
      this.dial.removeEventListener("pointermove", move);
      this.dial.removeEventListener("pointerup", up);
      this.dial.removeEventListener("pointercancel", up);
      await this.send(this.norm);
      await this.send(this.norm, "gestureEnd");
      this.held = false;
      toggleClass(this.node, "control--active", false);
      this.face.read();
    };
    this.dial.addEventListener("pointermove", move);
    this.dial.addEventListener("pointerup", up);
    this.dial.addEventListener("pointercancel", up);
  }

  async step(delta) {
    const norm = Math.min(1, Math.max(0, this.norm + delta));
    this.show(norm, "");
    await this.send(norm, "gestureBegin");
    await this.send(norm);
    await this.send(norm, "gestureEnd");
    this.face.read();
  }

  keys(e) {
    const steps = { ArrowUp: 0.01, ArrowRight: 0.01, ArrowDown: -0.01, ArrowLeft: -0.01, PageUp: 0.1, PageDown: -0.1 };
    if (e.key in steps) {
      e.preventDefault();
      this.step(steps[e.key] * (e.shiftKey ? 0.1 : 1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      this.edit();
    }
  }

  /** Types a value in the plug-in's display units; it lands where the plug-in shows it. */
  edit() {
    if (this.editing) return;
    this.editing = true;
    const input = el("input.knob__input", { type: "text", value: this.value.textContent, "aria-label": `${this.name} value` });
    this.value.replaceWith(input);
    input.focus();
    input.select();
    const finish = async (commit) => {
      if (!this.editing) return;
      this.editing = false;
      input.replaceWith(this.value);
      if (!commit) return;
      const typed = leadingNumber(input.value);
      if (typed === null) {
        this.face.problem(`“${input.value}” is not a number.`);
        return;
      }
      const range = this.range || { min: 0, max: 1 };
      const payload = { slot: this.face.slot, key: this.key, value: typed, min: range.min, max: range.max, discrete: !this.range };
      await hostCall("hostedFaceSet", { ...payload, type: "gestureBegin" });
      const ok = await hostCall("hostedFaceSet", payload);
      await hostCall("hostedFaceSet", { ...payload, type: "gestureEnd" });
      if (ok !== true) this.face.problem(`${this.name} did not take the value.`);
      this.face.read();
      this.dial.focus();
    };
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") { e.preventDefault(); finish(true); }
      else if (e.key === "Escape") { e.preventDefault(); finish(false); }
    });
    input.addEventListener("blur", () => finish(true));
  }
}

/** The compact face: a row of knobs for a slot's main controls. */
export class CompactFace {
  constructor() {
    this.slot = -1;
    this.knobs = [];
    this.node = el("div.hface", { role: "group", "aria-label": "Main controls" });
    this.note = el("p.hface__note", { role: "status" });
    this.onProblem = null;
  }

  async open(slot) {
    this.slot = slot;
    this.knobs = [];
    this.node.replaceChildren();
    const list = await hostCall("params", { slot, filter: "" });
    if (slot !== this.slot) return;
    this.knobs = mainParameters(list).filter((p) => text(p.id)).map((p) => new FaceKnob(this, p));
    this.node.replaceChildren(...this.knobs.map((k) => k.node));
    clearInterval(this.timer);
    this.timer = setInterval(() => this.read(), readEveryMs);
    this.read();
  }

  close() {
    clearInterval(this.timer);
    this.timer = null;
    this.slot = -1;
    this.knobs = [];
    this.node.replaceChildren();
  }

  async read() {
    if (this.slot < 0 || !this.knobs.length) return;
    const slot = this.slot;
    const answer = await hostCall("hostedFaceGet", { slot, keys: this.knobs.map((k) => k.key) });
    if (slot !== this.slot || !answer || typeof answer !== "object") return;
    const values = answer.values && typeof answer.values === "object" ? answer.values : {};
    for (const knob of this.knobs) {
      const v = values[knob.key];
      if (v && typeof v.norm === "number" && !knob.held) knob.show(v.norm, text(v.text));
    }
    this.bypassed = answer.bypassed === true;
    toggleClass(this.node, "hface--bypassed", this.bypassed);
  }

  problem(message) {
    if (this.onProblem) this.onProblem(message);
  }
}

/** Every parameter of a slot's plug-in, filtered by name, each with a slider and its value text. */
export class ParamList {
  constructor() {
    this.slot = -1;
    this.filter = el("input.hparams__filter", { type: "search", placeholder: "Find a parameter", "aria-label": "Find a parameter", spellcheck: "false" });
    this.filter.addEventListener("input", () => this.load());
    this.list = el("ul.hparams__list", { "aria-label": "Parameters" });
    this.count = el("span.hosted__count");
    this.node = el("div.hparams", {}, el("div.hparams__top", {}, this.filter, this.count), this.list);
    this.onProblem = null;
  }

  async open(slot) {
    this.slot = slot;
    this.filter.value = "";
    await this.load();
  }

  close() {
    this.slot = -1;
    this.list.replaceChildren();
  }

  async load() {
    const slot = this.slot;
    if (slot < 0) return;
    const list = await hostCall("params", { slot, filter: this.filter.value.trim() });
    if (slot !== this.slot) return;
    const params = Array.isArray(list) ? list : [];
    setText(this.count, `${params.length} parameter${params.length === 1 ? "" : "s"}`);
    this.list.replaceChildren(...params.map((p) => this.row(p)));
  }

  row(p) {
    const name = text(p.name) || `Parameter ${p.index}`;
    const ref = text(p.id) || p.index;
    const value = el("input.hparams__value", { type: "text", value: text(p.text), "aria-label": `${name} value`, spellcheck: "false" });
    const slider = el("input.hparams__slider", { type: "range", min: 0, max: 1000, step: p.steps > 1 && p.steps < 1000 ? 1000 / (p.steps - 1) : 1,
      value: String(Math.round((typeof p.value === "number" ? p.value : 0) * 1000)), "aria-label": name });
    const set = async (payload) => {
      const answer = await hostCall("set", { target: `hosted:${this.slot}`, id: ref, value: payload });
      if (typeof answer === "string") value.value = answer;
      else if (this.onProblem) this.onProblem(`${name} did not take that value.`);
    };
    slider.addEventListener("change", () => set(Number(slider.value) / 1000));
    value.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); value.blur(); } });
    value.addEventListener("change", () => set({ text: value.value }));
    return el("li.hparams__row", {}, el("span.hparams__name", { text: name, title: name }), slider, value,
      el("span.hparams__range", { text: `${text(p.min)} … ${text(p.max)}` }));
  }
}
