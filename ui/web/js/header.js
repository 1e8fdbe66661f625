// The top bar: the loaded preset's name, simple or full mode, hints, undo and the connection
// line; and the hint line that explains what the pointer or the focus is on while hints are on.

import { sendAction } from "../kit/bridge.js";
import { setAttr, setHidden, setText, toggleClass } from "./dom.js";

export class TopBar {
  constructor(app, store) {
    this.app = app;
    this.presetName = app.querySelector("#preset-name");
    this.modeButtons = Array.from(app.querySelectorAll("#mode [data-mode]"));
    this.hints = app.querySelector("#hints");
    this.hintbar = app.querySelector("#hintbar");
    this.assistantStatus = app.querySelector("#assistant-status");

    for (const button of this.modeButtons)
      button.addEventListener("click", () => sendAction("setUiMode", { mode: button.dataset.mode }));
    this.hints.addEventListener("click", () =>
      sendAction("setHints", { enabled: this.hints.getAttribute("aria-checked") !== "true" }));
    app.querySelector("#undo").addEventListener("click", () => sendAction("undo"));

    const showHint = (e) => {
      const target = e.target instanceof Element ? e.target.closest("[data-hint]") : null;
      setText(this.hintbar, target ? target.dataset.hint : "");
    };
    app.addEventListener("pointerover", showHint);
    app.addEventListener("focusin", showHint);

    store.subscribe((state) => this.render(state));
  }

  render(state) {
    setText(this.presetName, typeof state.presetName === "string" && state.presetName ? state.presetName : "—");
    const mode = state.uiMode === "simple" ? "simple" : "normal";
    for (const button of this.modeButtons) {
      const on = button.dataset.mode === mode;
      setAttr(button, "aria-checked", on ? "true" : "false");
      toggleClass(button, "is-on", on);
    }
    setAttr(this.app, "data-mode", mode);
    const hints = state.hintsEnabled !== false;
    setAttr(this.hints, "aria-checked", hints ? "true" : "false");
    setHidden(this.hintbar, !hints);
    setText(this.assistantStatus, typeof state.status === "string" ? state.status : "");
  }
}

/** Ctrl/Cmd+Z undoes the last change, except while typing in a text box. */
export function installUndoKey() {
  window.addEventListener("keydown", (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey || e.key.toLowerCase() !== "z") return;
    const t = e.target;
    if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || (t instanceof HTMLElement && t.isContentEditable)) return;
    e.preventDefault();
    sendAction("undo");
  });
}
