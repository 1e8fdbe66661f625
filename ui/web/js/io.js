// The rack's own levels: the voice coming in, the noise reduction, the output peak, and the
// latency with each hosted plug-in's share.

import { el, setText } from "./dom.js";
import { MeterCanvas, PaintedMeter } from "./paintedMeters.js";
import { formatDb, formatMs, isReading, noReading } from "./format.js";
import { reductionDb } from "./readings.js";

function linearToDb(value) {
  if (!isReading(value)) return null;
  return value > 0 ? Math.max(-90, 20 * Math.log10(value)) : -90;
}

export class LevelsPanel {
  constructor(root, store) {
    this.meterCanvas = new MeterCanvas(root);
    const meter = (label, reduction = false) =>
      new PaintedMeter(label, this.meterCanvas, { orientation: "h", className: "levels__meter", reduction });
    this.input = meter("Input level");
    this.noise = meter("Noise reduction", true);
    this.output = meter("Output peak");
    this.inputText = el("span.levels__value");
    this.noiseText = el("span.levels__value");
    this.outputText = el("span.levels__value");
    const held = (node) => this.meterCanvas.text(node);
    this.held = { input: held(this.inputText), noise: held(this.noiseText), output: held(this.outputText) };
    this.latencyTotal = el("span.latency__total");
    this.latencyParts = el("ul.latency__parts", { "aria-label": "Latency by source" });
    const row = (label, meter, text, hint) => el("div.levels__row", { "data-hint": hint },
      el("span.levels__label", { text: label }), meter.node, text);
    // The canvas's holder stays the panel's last child.
    this.meterCanvas.node.before(
      el("header.panel__header", {}, el("h2.panel__title", { text: "Levels" })),
      row("Input", this.input, this.inputText, "The voice arriving at the rack"),
      row("Noise", this.noise, this.noiseText, "How much the noise suppressor takes away"),
      row("Output", this.output, this.outputText, "The loudest sample leaving the rack"),
      el("div.latency", { "data-hint": "Delay the rack adds: the built-in units and each hosted plug-in" },
        el("span.levels__label", { text: "Latency" }), this.latencyTotal, this.latencyParts));
    store.subscribe((state, changed) => this.render(state, changed));
  }

  render(state) {
    // The input meter's reading is −60..0 dBFS mapped onto 0..1.
    const inputDb = isReading(state.voiceLevel) ? -60 + 60 * Math.min(1, Math.max(0, state.voiceLevel)) : null;
    this.input.setDb(inputDb);
    const kind = (value) => (isReading(value) ? "" : null);
    this.held.input.set(formatDb(inputDb), kind(inputDb));
    const meters = state.meters || {};
    const noise = reductionDb(meters.noiseReductionDb);
    this.noise.setDb(noise);
    this.held.noise.set(formatDb(noise), kind(noise));
    const peakDb = linearToDb(state.peak);
    this.output.setDb(peakDb);
    this.held.output.set(formatDb(peakDb), kind(peakDb));

    setText(this.latencyTotal, isReading(state.latencyMs) ? formatMs(state.latencyMs) : noReading);
    const parts = [{ name: "Built-in units", ms: state.latencyBuiltInMs }]
      .concat(Array.isArray(state.latencyPlugins) ? state.latencyPlugins : []);
    const signature = JSON.stringify(parts);
    if (signature !== this.partsSignature) {
      this.partsSignature = signature;
      this.latencyParts.replaceChildren(...parts.map((p) => el("li.latency__part", {},
        el("span.latency__name", { text: p && typeof p.name === "string" ? p.name : "Plug-in" }),
        el("span.latency__ms", { text: formatMs(p ? p.ms : null) }))));
    }
  }
}
