// After an assistant turn changed parameters, the editor's `voiceChange` names them and, for a
// reset, the unit to look at. The page opens that unit and lights up the changed controls and
// their units' tiles for a few seconds.

import { sendAction } from "../kit/bridge.js";

export const highlightMs = 4000;

/** The parameter ids and unit keys a voice change names; its focus unit, or "". */
export function changeTargets(change) {
  const edits = change && Array.isArray(change.edits) ? change.edits : [];
  const params = [], units = [];
  for (const edit of edits) {
    if (!edit || typeof edit.param !== "string") continue;
    params.push(edit.param);
    if (typeof edit.effect === "string" && edit.effect && !units.includes(edit.effect)) units.push(edit.effect);
  }
  const focus = change && typeof change.focus === "string" ? change.focus : "";
  return { params, units, focus };
}

export class ChangeFocus {
  constructor(app, sheet, store) {
    this.app = app;
    this.sheet = sheet;
    this.store = store;
    this.seenId = undefined;
    this.params = [];
    this.units = [];
    this.until = 0;
    this.timer = null;
  }

  render(state) {
    const change = state.voiceChange && typeof state.voiceChange === "object" ? state.voiceChange : null;
    const id = change && typeof change.id === "string" ? change.id : null;
    if (this.seenId === undefined) {
      // What happened before the page loaded is not news.
      this.seenId = id;
    } else if (id !== this.seenId) {
      this.seenId = id;
      if (change) this.take(change, state);
    }
    if (this.until) this.apply();
  }

  take(change, state) {
    this.clear();
    const { params, units, focus } = changeTargets(change);
    this.params = params;
    this.units = units;
    this.until = performance.now() + highlightMs;
    // Open the unit of the focus, or the unit of the first change when the turn named none.
    const open = focus || units[0] || "";
    if (open && state.selectedEffect !== open) {
      const names = this.sheet.unitNames(open);
      sendAction("activeEffect", { effect: open, name: names.longName });
    }
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.clear(), highlightMs);
    this.apply();
  }

  /** Marks the changed controls and tiles; run after every push, as the unit's controls are rebuilt. */
  apply() {
    if (performance.now() >= this.until) return this.clear();
    for (const id of this.params) {
      for (const node of this.app.querySelectorAll(`[data-param="${CSS.escape(id)}"]`)) {
        const control = node.closest(".control") || node;
        control.classList.add("control--ai-changed");
      }
    }
    for (const key of this.units)
      for (const tile of this.app.querySelectorAll(`.tile[data-key="${CSS.escape(key)}"]`)) tile.classList.add("tile--ai-changed");
  }

  clear() {
    this.until = 0;
    this.params = [];
    this.units = [];
    for (const node of this.app.querySelectorAll(".control--ai-changed")) node.classList.remove("control--ai-changed");
    for (const node of this.app.querySelectorAll(".tile--ai-changed")) node.classList.remove("tile--ai-changed");
  }
}
