// Numbers that follow the audio (levels, reductions, frequencies, the tuner's pitch) change at a
// pace a reader can follow, as a hardware meter's numbers do: at most ten times a second, while
// the meters' bars and the displays' pictures move with every state push. A number that comes or
// goes (a reading that turns into "no reading", a unit switched off) or that now stands for
// something else shows at once, never late.
// Held numbers change together, in the push that opens a new round, so that the canvases they are
// drawn on change with them once a round; when the pushes stop, a timer shows the last ones.

import { displaySettings } from "./displays/canvas.js";

// Ten times a second; five in low-CPU mode (the pushes themselves come at most that often then)
// and with reduced motion, where quickly changing figures are motion too.
const readableMs = 100;
const calmMs = 200;
// A push comes every 50 ms: a round is given that long to start with a push before the timer
// starts it.
const pushGapMs = 50;

/** How long a shown number stays at least, in ms. */
export function readoutInterval() {
  return displaySettings.lowCpu || displaySettings.calm ? calmMs : readableMs;
}

const waiting = new Set();
let roundAt = -Infinity;
let roundOpen = false;
let timer = 0;

/** Whether numbers may change now: true throughout the task that opens a round (every panel
    renders a push in one task), and then not until the interval has passed. */
function inRound() {
  if (roundOpen) return true;
  const now = performance.now();
  if (now - roundAt < readoutInterval()) return false;
  startRound(now);
  queueMicrotask(() => { roundOpen = false; });
  roundOpen = true;
  return true;
}

function startRound(now) {
  roundAt = now;
  const due = Array.from(waiting);
  waiting.clear();
  for (const held of due) held.showNext();
}

function armTimer() {
  if (timer) return;
  timer = setTimeout(() => {
    timer = 0;
    if (!waiting.size) return;
    // A push may have started a round since the timer was set: the numbers wait for its end.
    const now = performance.now();
    if (now - roundAt >= readoutInterval()) startRound(now);
    else armTimer();
  }, Math.max(0, roundAt + readoutInterval() + pushGapMs - performance.now()));
}

/** One number on the page. `show(value)` writes it; it is called at once when the number comes,
    goes or changes what it stands for, and otherwise when a round allows. */
export class HeldReading {
  constructor(show) {
    this.show = show;
    this.shown = undefined;
    this.next = undefined;
    this.kind = undefined;
    this.started = false;
  }

  /** Takes the latest value. `kind` says what it stands for: null for no reading, else any
      string (a label, a unit); a new kind shows the value at once. */
  take(value, kind = "") {
    if (!this.started || kind !== this.kind) {
      this.started = true;
      this.kind = kind;
      this.write(value);
    } else if (value === this.shown) {
      waiting.delete(this);
    } else if (inRound()) {
      this.write(value);
    } else {
      this.next = value;
      waiting.add(this);
      armTimer();
    }
    return this.shown;
  }

  /** The value on the page now. */
  get value() {
    return this.shown;
  }

  /** Shows the next value taken as soon as it comes (a panel that now shows another unit). */
  forget() {
    this.started = false;
    waiting.delete(this);
  }

  showNext() {
    this.write(this.next);
  }

  write(value) {
    waiting.delete(this);
    if (value === this.shown) return;
    this.shown = value;
    this.show(value);
  }
}

/** Numbers a canvas draws, by name: a number changed by a round asks for a redraw. */
export class HeldNumbers {
  constructor(redraw) {
    this.redraw = redraw;
    this.all = new Map();
  }

  /** Takes a number (null for none) and returns the one to draw. */
  take(name, value, kind = "") {
    let held = this.all.get(name);
    if (!held) this.all.set(name, (held = new HeldReading(() => this.redraw())));
    return held.take(value, value === null || value === undefined ? null : kind);
  }

  /** The number to draw now. */
  get(name) {
    const held = this.all.get(name);
    return held ? held.value : null;
  }
}
