// The opened unit: its name, on switch, reset, and every parameter of the unit as a control.
// The unit's own display (spectra, scopes, tuner...) has its place above the controls, beside the
// unit's level meters.

import { hostCall, sendAction } from "../kit/bridge.js";
import { el, setAttr, setHidden, setText, toggleClass } from "./dom.js";
import { ControlGroup } from "./controls.js";
import { MeterCanvas, PaintedMeter } from "./paintedMeters.js";
import { mainReading, reductionDb } from "./readings.js";
import { formatDb, isReading } from "./format.js";
import { fromProportion } from "./sheet.js";
import { createDisplay, followDisplaySettings } from "./displays/index.js";

// The plug-in's own value texts are asked for shortly after a unit opens.
const nativeTextDelayMs = 250;

// In simple mode a unit shows its first few controls: the table lists each unit's main
// controls first.
const simpleModeControls = 8;

/** Control names without the word every control of the unit starts with ("Comp Ratio" in the
    compressor reads "Ratio"). */
function shortNames(specs) {
  const first = (name) => name.split(" ")[0];
  const shared = specs.length > 1 && specs.every((s) => s.name.includes(" ") && first(s.name) === first(specs[0].name));
  return shared ? specs.map((s) => ({ ...s, name: s.name.slice(first(s.name).length + 1) })) : specs;
}

export class ModulePanel {
  constructor(root, sheet, store) {
    this.root = root;
    this.sheet = sheet;
    this.store = store;
    this.key = null;
    this.group = null;
    this.opened = 0;

    this.title = el("h2.module__title");
    this.subtitle = el("span.module__subtitle");
    this.power = el("button.module__power", {
      type: "button", role: "switch", "aria-label": "Unit on", "data-hint": "Switch the opened unit on or off",
      onclick: () => this.togglePower(),
    }, el("span.module__power-dot"), el("span.module__power-text"));
    this.reset = el("button.button", {
      type: "button", "data-hint": "Put every control of this unit back to its default (one undo step)",
      onclick: () => this.key && sendAction("resetEffect", { effect: this.key }),
    }, "Reset unit");
    this.more = el("button.button.button--quiet", {
      type: "button", "aria-expanded": "false", hidden: true, "data-hint": "Show every control of the unit",
      onclick: () => this.toggleAll(),
    });
    this.showAll = false;

    this.levels = el("div.module__levels");
    this.meterCanvas = new MeterCanvas(this.levels);
    const meter = (label, reduction = false) =>
      new PaintedMeter(label, this.meterCanvas, { orientation: "h", className: "module__meter", reduction });
    this.inMeter = meter("Unit input");
    this.outMeter = meter("Unit output");
    this.grMeter = meter("Gain reduction", true);
    this.inText = el("span.module__meter-text");
    this.outText = el("span.module__meter-text");
    this.grText = el("span.module__meter-text");
    this.grRow = el("div.module__meter-row", {}, el("span.module__meter-label", { text: "GR" }), this.grMeter.node, this.grText);
    this.readingLabel = el("span.module__reading-label");
    this.readingText = el("span.module__reading-text");
    // The changing numbers are drawn on the levels' canvas, the main reading below them too.
    const held = (node) => this.meterCanvas.text(node);
    this.held = { in: held(this.inText), out: held(this.outText), gr: held(this.grText), reading: held(this.readingText) };
    // Unit displays draw into this element.
    this.display = el("div.unit-display", { id: "unit-display" },
      this.levels,
      el("div.module__reading", {}, this.readingLabel, this.readingText));
    this.meterCanvas.watch(this.display);
    // The canvas's holder stays the last child.
    this.levels.prepend(
      el("div.module__meter-row", {}, el("span.module__meter-label", { text: "In" }), this.inMeter.node, this.inText),
      el("div.module__meter-row", {}, el("span.module__meter-label", { text: "Out" }), this.outMeter.node, this.outText),
      this.grRow);
    this.controls = el("div.module__controls", { role: "group", "aria-label": "Controls" });
    this.empty = el("p.module__empty", { text: "Pick a unit in the chain to see its controls." });

    root.append(
      el("header.module__header", {},
        el("div.module__names", {}, this.title, this.subtitle), this.power, el("div.module__spacer"), this.more, this.reset),
      this.display, this.controls, this.empty);

    this.unitView = null;
    followDisplaySettings(store);
    store.subscribe((state, changed) => this.render(state, changed));
  }

  render(state, changed) {
    const key = typeof state.selectedEffect === "string" && state.selectedEffect ? state.selectedEffect : null;
    const mode = state.uiMode === "simple" ? "simple" : "normal";
    if (key !== this.key || mode !== this.mode) this.open(key, state);
    if (!this.key) return;
    this.group.update(state.params);
    this.renderPower(state);
    const unitMeters = state.meters && typeof state.meters === "object" ? state.meters[this.key] : null;
    const meters = unitMeters && typeof unitMeters === "object" && !Array.isArray(unitMeters) ? unitMeters : null;
    this.inMeter.setDb(meters ? meters.inputDb : null);
    this.outMeter.setDb(meters ? meters.outputDb : null);
    // A number of another unit never stays: the kind names the unit.
    const kind = (value) => (isReading(value) ? this.key : null);
    this.held.in.set(formatDb(meters ? meters.inputDb : null), kind(meters ? meters.inputDb : null));
    this.held.out.set(formatDb(meters ? meters.outputDb : null), kind(meters ? meters.outputDb : null));
    const hasGr = !!meters && "reductionDb" in meters;
    // A unit with a display of its own shows its reduction there.
    setHidden(this.grRow, !hasGr || !!this.unitView);
    if (hasGr) {
      this.grMeter.setDb(reductionDb(meters.reductionDb));
      const gr = reductionDb(meters.reductionDb);
      this.held.gr.set(formatDb(gr), kind(gr));
    }
    if (this.unitView) this.unitView.push(state, meters);
    const reading = mainReading(this.key, meters, state);
    setText(this.readingLabel, reading.label);
    this.held.reading.set(reading.text, reading.kind);
  }

  open(key, state) {
    this.key = key;
    this.mode = state.uiMode === "simple" ? "simple" : "normal";
    this.group = new ControlGroup();
    this.controls.replaceChildren();
    if (this.unitView && this.unitView.key !== key) {
      this.unitView.destroy();
      this.unitView = null;
    }
    if (!this.unitView && key) {
      this.unitView = createDisplay(key, this.sheet);
      if (this.unitView) this.display.prepend(this.unitView.node);
    }
    toggleClass(this.display, "unit-display--own", !!this.unitView);
    this.empty.hidden = !!key;
    this.display.hidden = !key;
    this.power.hidden = !key;
    this.reset.hidden = !key;
    if (!key) {
      setText(this.title, "");
      setText(this.subtitle, "");
      this.more.hidden = true;
      return;
    }
    const names = this.sheet.unitNames(key);
    setText(this.title, names.longName);
    setText(this.subtitle, names.label !== names.longName ? names.label : "");
    const sw = this.sheet.onSwitch(key);
    const specs = shortNames(this.sheet.unitParams(key).filter((spec) => !sw || spec.id !== sw.id));
    const simple = state.uiMode === "simple";
    const shown = simple && !this.showAll ? specs.slice(0, simpleModeControls) : specs;
    this.more.hidden = !simple || specs.length <= simpleModeControls;
    setText(this.more, this.showAll ? "Fewer controls" : `All ${specs.length} controls`);
    this.more.setAttribute("aria-expanded", this.showAll ? "true" : "false");
    for (const spec of shown) this.controls.append(this.group.make(spec).node);
    this.group.update(state.params);
    // The list is large; it is asked for when the user opens a unit, not for the unit the
    // editor opens with.
    if (this.opened++ > 0) this.askNativeTexts();
    this.root.dataset.unit = key;
  }

  askNativeTexts() {
    clearTimeout(this.nativeTimer);
    this.nativeTimer = setTimeout(async () => {
      const group = this.group;
      const list = await hostCall("allParams");
      // An editor without the operation answers nothing; the page's own texts stay.
      if (group === this.group && list && Array.isArray(list.builtin))
        group.takeNativeTexts(list.builtin, (spec, normalised) => fromProportion(spec, normalised));
    }, nativeTextDelayMs);
  }

  toggleAll() {
    this.showAll = !this.showAll;
    this.open(this.key, this.store.state);
  }

  renderPower(state) {
    const sw = this.sheet.onSwitch(this.key);
    setHidden(this.power, !sw);
    if (!sw) return;
    const v = state.params[sw.id];
    const on = typeof v === "number" && (sw.inverted ? v < 0.5 : v >= 0.5);
    setAttr(this.power, "aria-checked", on ? "true" : "false");
    toggleClass(this.power, "module__power--on", on);
    setText(this.power.querySelector(".module__power-text"), on ? "On" : "Off");
  }

  togglePower() {
    const sw = this.sheet.onSwitch(this.key);
    if (!sw) return;
    const v = this.store.state.params[sw.id];
    const on = typeof v === "number" && (sw.inverted ? v < 0.5 : v >= 0.5);
    const value = on !== sw.inverted ? 0 : 1;
    sendAction("setParameter", { id: sw.id, value });
  }
}

