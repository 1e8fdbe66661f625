// The page's one copy of the editor state. Every "plimFxState" push lands here: a full push
// brings every parameter, a delta push only the changed ones, and both bring every other key
// whole. Panels subscribe and render from the merged state; nothing else writes it.

// Keys the editor sends only while they mean something (the live waveform while listening):
// a push without them clears them.
const transientKeys = ["voiceWave", "voiceWaveHead"];

export class StateStore {
  constructor() {
    this.state = { params: {} };
    this.pushes = 0;
    this.listeners = new Set();
  }

  /** Merges one push; returns the set of top-level keys it carried. */
  merge(push) {
    if (!push || typeof push !== "object" || Array.isArray(push)) return new Set();
    const changed = new Set(Object.keys(push));
    for (const key of changed) {
      if (key === "params") {
        const params = push.params;
        if (params && typeof params === "object") Object.assign(this.state.params, params);
      } else {
        this.state[key] = push[key];
      }
    }
    for (const key of transientKeys)
      if (!changed.has(key)) delete this.state[key];
    this.pushes += 1;
    for (const fn of this.listeners) {
      try { fn(this.state, changed, push); } catch (error) { console.error(error); }
    }
    return changed;
  }

  /** Calls fn(state, changedKeys, push) after every push; returns an unsubscribe function. */
  subscribe(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  /** A parameter's value as the processor last reported it, or null for no reading. */
  param(id) {
    const value = this.state.params[id];
    return typeof value === "number" && Number.isFinite(value) ? value : null;
  }
}

export const store = new StateStore();
