// The compressor hint: when a hosted compressor does not touch the vocal, the assistant offers to
// set it so that it does. The page asks for the pending hint every few seconds and shows it as a
// bubble from the assistant figure, with the fix it would make.

import { hostCall } from "../kit/bridge.js";
import { el, setText } from "./dom.js";

const askEveryMs = 2000;
const doneShownMs = 6000;

function hintKey(hint) {
  return `${hint.slot}:${hint.message}`;
}

/** The changes of a hint's fix as lines ("Threshold: -12.0 dB → -30.0"). */
export function fixLines(fix) {
  const changes = fix && Array.isArray(fix.changes) ? fix.changes : [];
  return changes
    .filter((c) => c && typeof c === "object")
    .map((c) => `${String(c.param ?? "")}: ${String(c.from ?? "")} → ${String(c.to ?? "")}`);
}

export class CompressorHint {
  constructor(panel) {
    this.panel = panel;
    this.hint = null;
    this.answeredKey = "";
    this.askedAt = -Infinity;

    this.message = el("p.hint-bubble__message");
    this.fix = el("ul.hint-bubble__fix");
    this.note = el("p.hint-bubble__note");
    this.doIt = el("button.button.hint-bubble__do", { type: "button", "data-hint": "Let the assistant set the compressor", onclick: () => this.act("do") }, "Do it");
    this.notNow = el("button.button.button--quiet.hint-bubble__later", { type: "button", "data-hint": "Don't ask again about this compressor", onclick: () => this.act("notnow") }, "Not now");
    this.close = el("button.hint-bubble__close", { type: "button", "aria-label": "Close the hint", onclick: () => this.dismiss() }, "×");
    this.buttons = el("div.hint-bubble__buttons", {}, this.doIt, this.notNow);
    this.node = el("section.hint-bubble", { role: "dialog", "aria-label": "Compressor hint", hidden: true },
      el("header.hint-bubble__header", {}, el("span.hint-bubble__title", { text: "Compressor" }), this.close),
      this.message, this.fix, this.buttons, this.note);
  }

  render() {
    if (performance.now() - this.askedAt >= askEveryMs) this.ask();
  }

  async ask() {
    this.askedAt = performance.now();
    const hint = await hostCall("compHint");
    if (hint && typeof hint === "object" && typeof hint.message === "string" && hint.message) {
      if (hintKey(hint) !== this.answeredKey) this.showHint(hint);
      return;
    }
    // Once the editor has dropped an answered hint, the same words may come back later.
    this.answeredKey = "";
    if (this.hint && !this.node.dataset.result) {
      // The editor dropped it (the compressor started working or went away).
      this.hint = null;
      this.node.hidden = true;
    }
  }

  showHint(hint) {
    const same = this.hint && hintKey(this.hint) === hintKey(hint);
    this.hint = hint;
    if (same && !this.node.hidden) return;
    delete this.node.dataset.result;
    setText(this.message, hint.message);
    const lines = fixLines(hint.fix);
    this.fix.replaceChildren(...lines.map((line) => el("li", { text: line })));
    this.fix.hidden = lines.length === 0;
    this.buttons.hidden = false;
    setText(this.note, "");
    this.node.hidden = false;
    this.panel.figure?.say();
  }

  /** Opens the bubble on request: the pending hint, or how the compressors are doing. */
  async open() {
    const hint = await hostCall("compHint");
    if (hint && typeof hint === "object" && typeof hint.message === "string" && hint.message) {
      this.hint = null;
      this.showHint(hint);
      return;
    }
    this.hint = null;
    const status = await hostCall("compStatus");
    const list = Array.isArray(status) ? status.filter((s) => s && typeof s === "object") : [];
    setText(this.message, list.length
      ? list.map((s) => `${String(s.plugin ?? "")}: ${s.engaged ? "working" : s.measured ? "not touching the vocal yet" : "listening"}`).join(" · ")
      : "No hosted compressor needs a hand right now.");
    this.fix.hidden = true;
    this.buttons.hidden = true;
    setText(this.note, "");
    this.node.dataset.result = "status";
    this.node.hidden = false;
  }

  async act(action) {
    if (!this.hint) return;
    this.answeredKey = hintKey(this.hint);
    this.buttons.hidden = true;
    const answer = await hostCall("compAction", { action });
    this.node.dataset.result = action;
    if (answer && answer.ok === true && action === "do") {
      const lines = fixLines(answer.fix);
      setText(this.note, lines.length ? "Done. " + lines.join("; ") : "Done.");
    } else if (answer && answer.ok === true) {
      setText(this.note, "Okay, I won't bring this one up again.");
    } else {
      setText(this.note, String((answer && answer.error) || "The hint is no longer open."));
    }
    this.hint = null;
    setTimeout(() => { if (this.node.dataset.result === action) this.node.hidden = true; }, doneShownMs);
  }

  dismiss() {
    if (this.hint) {
      this.answeredKey = hintKey(this.hint);
      hostCall("compAction", { action: "dismiss" });
    }
    this.hint = null;
    delete this.node.dataset.result;
    this.node.hidden = true;
  }
}
