// The first-run tour: on the editor's first opening (`showRobot`) the assistant figure walks the
// user through the page, one spotlight at a time, and says each step aloud. Skipped when the
// page runs with window.__KIV_SKIP_ONBOARDING, and shown once: finishing or skipping it is
// remembered in the page's preferences.

import { sendAction } from "../kit/bridge.js";
import { el, setText } from "./dom.js";

export const tourSteps = [
  { target: "#assistant .robot", title: "Hey, I'm your assistant", text: "I run this rack with you. Let me show you around, it takes a minute." },
  { target: "#chain", title: "Your chain", text: "These are the units your vocal goes through, in order. Click one to open it, switch it on or off with its light." },
  { target: "#module", title: "The open unit", text: "The unit you opened shows its controls here. Drag a knob, or double-click it to type a value." },
  { target: "#preset-bar", title: "Presets", text: "Start from a preset, then make it yours." },
  { target: "#assistant .chat__compose", title: "Just ask", text: "Type what you want to hear, like more air or darker, and I'll change the chain. Every change can be undone." },
  { target: "#assistant .mic", title: "Talk to me", text: "Click the mic and say it, or hold the mic while you talk." },
];

export class Tour {
  constructor(app, panel) {
    this.app = app;
    this.panel = panel;
    this.active = false;
    this.index = 0;
    this.prefsKnown = false;
    this.done = false;
    this.started = false;

    this.spot = el("div.tour__spot");
    this.title = el("h3.tour__title", { id: "tour-title" });
    this.text = el("p.tour__text", { id: "tour-text" });
    this.count = el("span.tour__count");
    this.back = el("button.button.button--quiet.tour__back", { type: "button", onclick: () => this.go(this.index - 1) }, "Back");
    this.nextButton = el("button.button.tour__next", { type: "button", onclick: () => this.next() }, "Next");
    this.skip = el("button.button.button--quiet.tour__skip", { type: "button", onclick: () => this.finish() }, "Skip tour");
    this.card = el("section.tour__card", { role: "dialog", "aria-modal": "true", "aria-labelledby": "tour-title", "aria-describedby": "tour-text" },
      this.count, this.title, this.text, el("div.tour__buttons", {}, this.skip, this.back, this.nextButton));
    this.node = el("div.tour", { hidden: true }, this.spot, this.card);
    this.node.addEventListener("keydown", (e) => {
      if (e.key === "Escape") { e.preventDefault(); this.finish(); }
    });
    app.append(this.node);
  }

  takePrefs(prefs) {
    this.prefsKnown = true;
    this.done = prefs.tourDone === true;
    this.maybeStart();
  }

  render(state) {
    this.showRobot = state.showRobot === true;
    this.maybeStart();
  }

  maybeStart() {
    if (this.started || !this.prefsKnown || !this.showRobot || this.done || window.__KIV_SKIP_ONBOARDING) return;
    this.started = true;
    this.start();
  }

  start() {
    this.active = true;
    this.node.hidden = false;
    this.app.dataset.tour = "on";
    this.go(0);
  }

  next() {
    if (this.index >= tourSteps.length - 1) this.finish();
    else this.go(this.index + 1);
  }

  go(index) {
    if (!this.active) return;
    this.index = Math.max(0, Math.min(tourSteps.length - 1, index));
    const step = tourSteps[this.index];
    this.node.dataset.step = String(this.index);
    setText(this.title, step.title);
    setText(this.text, step.text);
    setText(this.count, `${this.index + 1} of ${tourSteps.length}`);
    this.back.disabled = this.index === 0;
    setText(this.nextButton, this.index === tourSteps.length - 1 ? "Let's go" : "Next");
    this.place(step);
    sendAction("tourSpeak", { text: `${step.title}. ${step.text}` });
    this.nextButton.focus();
  }

  /** Puts the spotlight on the step's target and the card beside it, in the page's design units. */
  place(step) {
    const target = this.app.querySelector(step.target);
    const appBox = this.app.getBoundingClientRect();
    const scale = appBox.width / this.app.offsetWidth || 1;
    let box = { left: 560, top: 300, width: 400, height: 200 };
    if (target && target.getClientRects().length) {
      const r = target.getBoundingClientRect();
      box = { left: (r.left - appBox.left) / scale - 6, top: (r.top - appBox.top) / scale - 6, width: r.width / scale + 12, height: r.height / scale + 12 };
    }
    Object.assign(this.spot.style, { left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px` });
    const cardWidth = 320, cardHeight = 170, pageWidth = this.app.offsetWidth, pageHeight = this.app.offsetHeight;
    let left = box.left - cardWidth - 16;
    if (left < 12) left = Math.min(pageWidth - cardWidth - 12, box.left + box.width + 16);
    const top = Math.min(pageHeight - cardHeight - 12, Math.max(12, box.top));
    Object.assign(this.card.style, { left: `${left}px`, top: `${top}px` });
  }

  finish() {
    if (!this.active) return;
    this.active = false;
    this.done = true;
    this.node.hidden = true;
    delete this.app.dataset.tour;
    this.panel.setPref("tourDone", true);
    this.panel.chat.input.focus();
  }
}
