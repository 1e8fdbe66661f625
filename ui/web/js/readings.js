// The one reading a chain tile shows for its unit, from the unit's meters object and the tuner.

import { formatDb, formatMs, isReading, noteName, noReading } from "./format.js";

/** Units report gain reduction as a positive or a negative number of dB; the page shows it as
    the cut it is (−4.2 dB), and 0 as 0. */
export function reductionDb(value) {
  return isReading(value) ? -Math.abs(value) : null;
}

function kindOf(key) {
  return key.replace(/x[234]$/, "");
}

/** { label, text } of a unit's main reading; text is "no reading" when the meters hold none. */
export function mainReading(key, meters, state) {
  const reading = readingOf(key, meters, state);
  // What the text stands for, for a held number: null while there is none.
  reading.kind = reading.text === noReading || reading.text === "—" ? null : `${key}|${reading.label}`;
  return reading;
}

function readingOf(key, meters, state) {
  const m = meters && typeof meters === "object" ? meters : null;
  const kind = kindOf(key);
  if (kind === "pitch") {
    if (!state.tracking) return { label: "Note", text: "—" };
    const cents = isReading(state.cents) ? `${state.cents >= 0 ? "+" : "−"}${Math.abs(Math.round(state.cents))}¢` : "";
    return { label: "Note", text: `${noteName(state.targetMidi)} ${cents}`.trim() };
  }
  if (!m) return { label: "Out", text: noReading };
  if ("reductionDb" in m) return { label: "GR", text: formatDb(reductionDb(m.reductionDb)) };
  if (kind === "width") return { label: "Corr", text: isReading(m.correlation) ? m.correlation.toFixed(2) : noReading };
  if (kind === "spool") return { label: "Time", text: formatMs(m.timeMs) };
  if (kind === "ghost") return { label: m.tempoFallback ? "Fallback" : "Tempo", text: isReading(m.tempoBpm) ? `${Math.round(m.tempoBpm)} bpm` : noReading };
  if (kind === "demon") return { label: "Harmony", text: formatDb(Math.max(m.lowerDb ?? -90, m.upperDb ?? -90)) };
  if ("vuDb" in m) return { label: "VU", text: formatDb(m.vuDb) };
  return { label: "Out", text: formatDb(m.outputDb) };
}
