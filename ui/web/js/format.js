// Reading and value text as the page shows it. A value that arrived as null, or not at all,
// reads "no reading": the native side writes null where a number was not finite.

export const noReading = "no reading";

export function isReading(value) {
  return typeof value === "number" && Number.isFinite(value);
}

/** "−12.3 dB"; the floor of the meters (−90 dB) reads as silence. */
export function formatDb(value, decimals = 1) {
  if (!isReading(value)) return noReading;
  if (value <= -89.95) return "−∞ dB";
  const text = Math.abs(value) < 0.5 * Math.pow(10, -decimals) ? (0).toFixed(decimals) : value.toFixed(decimals);
  return `${text.startsWith("-") ? "−" + text.slice(1) : text} dB`;
}

export function formatMs(value) {
  if (!isReading(value)) return noReading;
  return value >= 100 ? `${Math.round(value)} ms` : `${value.toFixed(1)} ms`;
}

const noteNames = ["C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"];

export function noteName(midi) {
  if (!isReading(midi) || midi < 0 || midi > 127) return noReading;
  const n = Math.round(midi);
  return `${noteNames[n % 12]}${Math.floor(n / 12) - 1}`;
}

function trimNumber(value, decimals) {
  const text = value.toFixed(decimals);
  return (text.includes(".") ? text.replace(/\.?0+$/, "") : text).replace(/^-0$/, "0");
}

/** A parameter's value text from its sheet row: choice names, On/Off, or the number and unit. */
export function formatParam(spec, value) {
  if (!isReading(value)) return noReading;
  if (spec.type === 0) return value >= 0.5 ? "On" : "Off";
  if (spec.type === 2) {
    const index = Math.round(value - spec.min);
    return spec.choices[index] !== undefined ? spec.choices[index] : String(Math.round(value));
  }
  const span = Math.abs(spec.max - spec.min);
  const decimals = spec.step >= 1 ? 0 : span <= 2 ? 2 : span <= 40 ? 1 : 0;
  let text;
  if (spec.unit === "Hz" && Math.abs(value) >= 1000) text = `${trimNumber(value / 1000, 2)} kHz`;
  else if (spec.unit === "ms" && Math.abs(value) >= 1000) text = `${trimNumber(value / 1000, 2)} s`;
  else text = spec.unit ? `${trimNumber(value, decimals)} ${spec.unit}` : trimNumber(value, decimals);
  return text.startsWith("-") ? "−" + text.slice(1) : text;
}

/** A typed value back to a number: "−3.5 dB", "2k", "1.2 kHz", "40%", or a choice name. */
export function parseTyped(spec, text) {
  const typed = String(text).trim();
  if (!typed) return null;
  if (spec.type === 2) {
    const index = spec.choices.findIndex((c) => c.toLowerCase() === typed.toLowerCase());
    if (index >= 0) return spec.min + index;
  }
  if (spec.type === 0) {
    if (/^(on|yes|true)$/i.test(typed)) return 1;
    if (/^(off|no|false)$/i.test(typed)) return 0;
  }
  const match = typed.replace(/−/g, "-").replace(",", ".").match(/^([-+]?\d*\.?\d+(?:e[-+]?\d+)?)\s*(k|khz|s)?/i);
  if (!match) return null;
  let value = parseFloat(match[1]);
  const suffix = (match[2] || "").toLowerCase();
  if ((suffix === "k" || suffix === "khz") && spec.unit === "Hz") value *= 1000;
  if (suffix === "s" && spec.unit === "ms") value *= 1000;
  return Number.isFinite(value) ? value : null;
}
