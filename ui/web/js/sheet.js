// The parameter sheet (data/params.json, written at build time from the plug-in's parameter
// table): every built-in parameter with its range, default, step, skew, unit and choices, and
// every unit with its names and on switch. The page reads it once at start.

export class ParamSheet {
  constructor(raw) {
    this.effects = Array.isArray(raw.effects) ? raw.effects.slice() : [];
    this.modules = new Map();
    for (const [id, longName, label, enableParam] of raw.modules || [])
      this.modules.set(id, { id, longName, label, enableParam: enableParam || "" });
    this.params = new Map();
    this.byModule = new Map();
    for (const row of raw.params || []) {
      const [id, module, name, type, min, max, def, step, skew, unit, choices] = row;
      const spec = { id, module, name, type, min, max, def, step, skew: skew > 0 ? skew : 1, unit, choices: choices || [] };
      this.params.set(id, spec);
      if (!this.byModule.has(module)) this.byModule.set(module, []);
      this.byModule.get(module).push(spec);
    }
  }

  spec(id) {
    return this.params.get(id) || null;
  }

  /** Every parameter of a unit, in table order. */
  unitParams(key) {
    return this.byModule.get(key) || [];
  }

  /** The unit's short and long names ("1176", "1176 Compression"). */
  unitNames(key) {
    const info = this.modules.get(key);
    return info ? { label: info.label, longName: info.longName } : { label: key, longName: key };
  }

  /** The unit's on switch: its on parameter, or for the limiter its bypass parameter turned
      round (the limiter has no on parameter of its own). */
  onSwitch(key) {
    // Asked for every unit on every state push: each answer is kept (the sheet never changes).
    this.switches = this.switches || new Map();
    if (!this.switches.has(key)) this.switches.set(key, Object.freeze(this.findSwitch(key)));
    return this.switches.get(key);
  }

  findSwitch(key) {
    const info = this.modules.get(key);
    if (info && info.enableParam && this.params.has(info.enableParam)) return { id: info.enableParam, inverted: false };
    if (key === "limiter" && this.params.has("fx_limiter_bypass")) return { id: "fx_limiter_bypass", inverted: true };
    return null;
  }

  isExtraInstance(key) {
    return /x[234]$/.test(key) && this.effects.includes(key);
  }
}

const emptySheet = new ParamSheet({});

/** Reads the sheet from the page's own pack; an empty sheet when it cannot be read. */
export async function loadSheet() {
  try {
    const response = await fetch("data/params.json");
    if (!response.ok) return emptySheet;
    return new ParamSheet(await response.json());
  } catch (error) {
    console.error(error);
    return emptySheet;
  }
}

// Knob travel follows the host parameter's range: position = ((v − min) / (max − min))^skew.
export function toProportion(spec, value) {
  if (spec.max <= spec.min) return 0;
  const p = Math.min(1, Math.max(0, (value - spec.min) / (spec.max - spec.min)));
  return spec.skew === 1 ? p : Math.pow(p, spec.skew);
}

export function fromProportion(spec, proportion) {
  const p = Math.min(1, Math.max(0, proportion));
  const linear = spec.skew === 1 ? p : Math.pow(p, 1 / spec.skew);
  return snapToStep(spec, spec.min + (spec.max - spec.min) * linear);
}

export function snapToStep(spec, value) {
  let v = Math.min(spec.max, Math.max(spec.min, value));
  if (spec.type !== 1) return Math.round(v);
  if (spec.step > 0) v = spec.min + Math.round((v - spec.min) / spec.step) * spec.step;
  return Math.min(spec.max, Math.max(spec.min, Number(v.toFixed(6))));
}
