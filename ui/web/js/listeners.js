// A model that panels follow: they subscribe, and the model notifies them after each change.
// A listener that throws is logged and never stops the others.

export class Listened {
  constructor() {
    this.listeners = new Set();
  }

  /** Calls fn(model) after every change; returns an unsubscribe function. */
  subscribe(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  notify() {
    for (const fn of this.listeners) {
      try { fn(this); } catch (error) { console.error(error); }
    }
  }
}
