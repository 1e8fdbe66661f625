// Module controls: knobs for continuous parameters, switches for on/off ones, menus for choices.
// Every change goes to the editor as a page action; the editor's state push then confirms it.
//   - A drag is one gesture: gestureBegin, setParameter while moving, gestureEnd (one undo step).
//   - Shift while dragging, or with the arrow keys and the wheel, moves in fine steps.
//   - A double-click puts the default back; Enter (or a click on the value) takes a typed value.
//   - Ctrl/Cmd+click picks several knobs; dragging one of them moves all together, sent as one
//     transaction when the drag ends.

import { sendAction } from "../kit/bridge.js";
import { el, setText, toggleClass } from "./dom.js";
import { formatParam, parseTyped, isReading } from "./format.js";
import { toProportion, fromProportion, snapToStep } from "./sheet.js";

const svgNs = "http://www.w3.org/2000/svg";
const dragPixels = 200;          // a full turn of travel
const fineFactor = 0.1;
const keySteps = 100;            // arrow key: 1% of travel (0.1% with Shift)
const pageSteps = 10;
const holdAfterEditMs = 600;     // keep the page's own value this long before the push has it

function svg(tag, attrs) {
  const node = document.createElementNS(svgNs, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

function arcPath(from, to, radius = 20) {
  // Angles in degrees, 0 at the top, clockwise; the knob turns from −135° to +135°.
  const point = (a) => {
    const r = ((a - 90) * Math.PI) / 180;
    return `${(24 + radius * Math.cos(r)).toFixed(2)} ${(24 + radius * Math.sin(r)).toFixed(2)}`;
  };
  const large = to - from > 180 ? 1 : 0;
  return `M ${point(from)} A ${radius} ${radius} 0 ${large} 1 ${point(to)}`;
}

/** Sends the actions of one parameter; shared by every control. */
export const paramActions = {
  begin(id) { sendAction("gestureBegin", { id }); },
  move(id, value) { sendAction("effectParameter", { type: "setParameter", id, value }); },
  end(id) { sendAction("gestureEnd", { id }); },
  set(id, value) { sendAction("setParameter", { id, value }); },
  transaction(label, edits) { sendAction("transaction", { label, edits }); },
};

class Control {
  constructor(spec, group) {
    this.spec = spec;
    this.group = group;
    this.value = null;
    this.heldUntil = 0;
    this.nativeText = null;
  }

  /** The plug-in's own text for `value` (its display text may say more than the page's). */
  setNativeText(value, text) {
    this.nativeText = isReading(value) && typeof text === "string" && text ? { value, text } : null;
    this.render();
  }

  /** The state push's value; ignored while the user's own edit is on its way. */
  update(value) {
    if (this.dragging || performance.now() < this.heldUntil) return;
    const next = isReading(value) ? value : null;
    if (next === this.value) return;
    this.value = next;
    this.render();
  }

  hold() {
    this.heldUntil = performance.now() + holdAfterEditMs;
  }

  showLocal(value) {
    this.value = value;
    this.hold();
    this.render();
  }

  /** One undoable change to `value`, e.g. from a key, the wheel, a typed value or a reset. */
  commit(value) {
    const v = snapToStep(this.spec, value);
    this.showLocal(v);
    paramActions.set(this.spec.id, v);
  }
}

export class Knob extends Control {
  constructor(spec, group) {
    super(spec, group);
    this.track = svg("path", { class: "knob__track", d: arcPath(-135, 135) });
    this.fill = svg("path", { class: "knob__fill", d: arcPath(-135, -134.9) });
    this.pointer = svg("line", { class: "knob__pointer", x1: 24, y1: 24, x2: 24, y2: 9 });
    this.dial = svg("svg", { class: "knob__dial", viewBox: "0 0 48 48", "aria-hidden": "true" });
    this.dial.append(this.track, this.fill, svg("circle", { class: "knob__cap", cx: 24, cy: 24, r: 14 }), this.pointer);
    this.readout = el("button.knob__value", { type: "button", tabindex: "-1", title: "Type a value" });
    this.label = el("div.knob__label", { text: spec.name });
    this.node = el("div.control.knob", {
      role: "slider", tabindex: "0", "aria-label": spec.name,
      "aria-valuemin": spec.min, "aria-valuemax": spec.max, dataset: { param: spec.id },
    }, this.dial, this.label, this.readout);
    this.bind();
    this.render();
  }

  render() {
    const p = this.value === null ? 0 : toProportion(this.spec, this.value);
    const angle = -135 + 270 * p;
    this.fill.setAttribute("d", arcPath(-135, Math.max(-134.9, angle)));
    this.pointer.setAttribute("transform", `rotate(${angle.toFixed(2)} 24 24)`);
    const text = this.nativeText !== null && this.value !== null && Math.abs(this.nativeText.value - this.value) <= this.spec.step / 2 + 1e-6
      ? this.nativeText.text : formatParam(this.spec, this.value);
    setText(this.readout, text);
    this.node.setAttribute("aria-valuetext", text);
    if (this.value !== null) this.node.setAttribute("aria-valuenow", String(this.value));
    toggleClass(this.node, "control--none", this.value === null);
  }

  bind() {
    const node = this.node;
    node.addEventListener("pointerdown", (e) => this.pointerDown(e));
    node.addEventListener("dblclick", (e) => {
      if (e.target === this.readout) return;
      e.preventDefault();
      this.commit(this.spec.def);
    });
    node.addEventListener("wheel", (e) => {
      e.preventDefault();
      const steps = e.deltaY < 0 ? 1 : -1;
      this.nudge(steps / (e.shiftKey ? keySteps * 10 : keySteps / 2));
    }, { passive: false });
    node.addEventListener("keydown", (e) => this.keyDown(e));
    this.readout.addEventListener("click", (e) => { e.stopPropagation(); this.startTyping(); });
    this.readout.addEventListener("pointerdown", (e) => e.stopPropagation());
  }

  nudge(delta) {
    if (this.value === null) return;
    let next = fromProportion(this.spec, toProportion(this.spec, this.value) + delta);
    // A step too small to move the snapped value still moves by one step.
    if (next === this.value && this.spec.step > 0)
      next = snapToStep(this.spec, this.value + Math.sign(delta) * this.spec.step);
    if (next !== this.value) this.commit(next);
  }

  keyDown(e) {
    const fine = e.shiftKey ? 0.1 : 1;
    const moves = {
      ArrowUp: fine / keySteps, ArrowRight: fine / keySteps, ArrowDown: -fine / keySteps, ArrowLeft: -fine / keySteps,
      PageUp: 1 / pageSteps, PageDown: -1 / pageSteps,
    };
    if (e.key in moves) {
      e.preventDefault();
      this.nudge(moves[e.key]);
    } else if (e.key === "Home" || e.key === "End") {
      e.preventDefault();
      this.commit(e.key === "Home" ? this.spec.min : this.spec.max);
    } else if (e.key === "Enter") {
      e.preventDefault();
      this.startTyping();
    } else if (e.key === "Delete" || e.key === "Backspace") {
      e.preventDefault();
      this.commit(this.spec.def);
    }
  }

  pointerDown(e) {
    if (e.button !== 0 || this.value === null) return;
    if (e.ctrlKey || e.metaKey) {
      e.preventDefault();
      this.group.toggleSelected(this);
      return;
    }
    e.preventDefault();
    this.node.focus();
    this.node.setPointerCapture(e.pointerId);
    const together = this.group.selectedWith(this);
    const single = together.length === 1;
    const start = new Map(together.map((c) => [c, toProportion(c.spec, c.value ?? c.spec.def)]));
    const startValues = new Map(together.map((c) => [c, c.value]));
    let startY = e.clientY, startX = e.clientX, base = 0, fine = e.shiftKey;
    // The gesture opens with the first real movement, so a click or a double-click sends nothing.
    let begun = false, lastSent = this.value, frame = 0;

    const travelAt = (ev) => base + ((startY - ev.clientY) + (ev.clientX - startX)) / dragPixels * (fine ? fineFactor : 1);
    const move = (ev) => {
      // Shift pressed or let go mid-drag carries on from where the knob is, at the new rate.
      if (ev.shiftKey !== fine) {
        base = travelAt(ev);
        startY = ev.clientY; startX = ev.clientX; fine = ev.shiftKey;
      }
      const travel = travelAt(ev);
      for (const c of together) {
        c.value = fromProportion(c.spec, start.get(c) + travel);
        c.render();
      }
      if (!single || this.value === lastSent) return;
      if (!begun) {
        begun = true;
        paramActions.begin(this.spec.id);
      }
      if (!frame) {
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (this.value !== lastSent) paramActions.move(this.spec.id, (lastSent = this.value));
        });
      }
    };
    const up = () => {
      this.node.removeEventListener("pointermove", move);
      this.node.removeEventListener("pointerup", up);
      this.node.removeEventListener("pointercancel", up);
      if (frame) cancelAnimationFrame(frame);
      for (const c of together) {
        c.dragging = false;
        c.hold();
      }
      toggleClass(this.node, "control--active", false);
      if (single) {
        if (!begun) return;
        if (this.value !== lastSent) paramActions.move(this.spec.id, this.value);
        paramActions.end(this.spec.id);
        return;
      }
      const edits = together.filter((c) => c.value !== null && c.value !== startValues.get(c))
        .map((c) => ({ id: c.spec.id, value: c.value }));
      if (edits.length) paramActions.transaction(`Adjust ${edits.length} controls`, edits);
    };
    for (const c of together) c.dragging = true;
    toggleClass(this.node, "control--active", true);
    this.node.addEventListener("pointermove", move);
    this.node.addEventListener("pointerup", up);
    this.node.addEventListener("pointercancel", up);
  }

  startTyping() {
    if (this.typing) return;
    this.typing = true;
    const input = el("input.knob__input", {
      type: "text", "aria-label": `${this.spec.name} value`, value: formatParam(this.spec, this.value),
      spellcheck: "false",
    });
    this.readout.replaceWith(input);
    input.focus();
    input.select();
    let done = false;
    const finish = (take) => {
      if (done) return;
      done = true;
      this.typing = false;
      if (take) {
        const value = parseTyped(this.spec, input.value);
        if (value !== null) this.commit(value);
        else toggleClass(this.node, "control--refused", true), setTimeout(() => toggleClass(this.node, "control--refused", false), 600);
      }
      input.replaceWith(this.readout);
      this.node.focus();
    };
    input.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter") finish(true);
      else if (e.key === "Escape") finish(false);
    });
    input.addEventListener("blur", () => finish(true));
    input.addEventListener("pointerdown", (e) => e.stopPropagation());
    input.addEventListener("dblclick", (e) => e.stopPropagation());
  }

  setSelected(on) {
    toggleClass(this.node, "control--selected", on);
    this.node.setAttribute("aria-selected", on ? "true" : "false");
  }
}

export class Switch extends Control {
  constructor(spec, group) {
    super(spec, group);
    this.button = el("button.switch__button", { type: "button", role: "switch", "aria-label": spec.name, dataset: { param: spec.id } },
      el("span.switch__thumb"));
    this.node = el("div.control.switch", {}, this.button, el("div.switch__label", { text: spec.name }));
    this.button.addEventListener("click", () => this.commit(this.value !== null && this.value >= 0.5 ? 0 : 1));
    this.node.addEventListener("wheel", (e) => { e.preventDefault(); this.commit(e.deltaY < 0 ? 1 : 0); }, { passive: false });
    this.node.querySelector(".switch__label").addEventListener("dblclick", () => this.commit(this.spec.def));
    this.render();
  }

  render() {
    const on = this.value !== null && this.value >= 0.5;
    this.button.setAttribute("aria-checked", on ? "true" : "false");
    toggleClass(this.node, "switch--on", on);
    toggleClass(this.node, "control--none", this.value === null);
  }
}

export class Menu extends Control {
  constructor(spec, group) {
    super(spec, group);
    this.select = el("select.menu__select", { "aria-label": spec.name, dataset: { param: spec.id } },
      spec.choices.map((choice, i) => el("option", { value: String(spec.min + i), text: choice })));
    this.label = el("div.menu__label", { text: spec.name });
    this.node = el("div.control.menu", {}, this.label, this.select);
    this.select.addEventListener("change", () => this.commit(Number(this.select.value)));
    this.node.addEventListener("wheel", (e) => {
      e.preventDefault();
      if (this.value === null) return;
      const next = Math.min(spec.max, Math.max(spec.min, Math.round(this.value) + (e.deltaY < 0 ? -1 : 1)));
      if (next !== this.value) this.commit(next);
    }, { passive: false });
    this.label.addEventListener("dblclick", () => this.commit(this.spec.def));
    this.render();
  }

  render() {
    if (this.value === null) {
      this.select.selectedIndex = -1;
    } else {
      const v = String(Math.round(this.value));
      if (this.select.value !== v) this.select.value = v;
    }
    toggleClass(this.node, "control--none", this.value === null);
  }
}

/** The controls of one opened unit, with the knobs picked for a drag together. */
export class ControlGroup {
  constructor() {
    this.controls = new Map();
    this.selected = new Set();
  }

  make(spec) {
    const control = spec.type === 0 ? new Switch(spec, this) : spec.type === 2 && spec.choices.length ? new Menu(spec, this) : new Knob(spec, this);
    this.controls.set(spec.id, control);
    return control;
  }

  toggleSelected(knob) {
    if (this.selected.has(knob)) this.selected.delete(knob);
    else this.selected.add(knob);
    knob.setSelected(this.selected.has(knob));
  }

  clearSelection() {
    for (const knob of this.selected) knob.setSelected(false);
    this.selected.clear();
  }

  /** The knobs a drag on `knob` moves: the picked ones when it is among them, else itself. */
  selectedWith(knob) {
    return this.selected.has(knob) && this.selected.size > 1 ? Array.from(this.selected) : [knob];
  }

  update(params) {
    for (const [id, control] of this.controls) control.update(params[id]);
  }

  /** Takes the processor's parameter list ({id, value 0..1, text}) for the value texts. */
  takeNativeTexts(list, toValue) {
    for (const row of list) {
      const control = row && this.controls.get(row.id);
      if (control && typeof row.value === "number") control.setNativeText(toValue(control.spec, row.value), String(row.text ?? ""));
    }
  }
}
