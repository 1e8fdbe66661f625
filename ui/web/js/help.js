// Help: a bug report form. It shows what the report will carry (version, system, host, preset,
// chain) and lets the user choose whether the host event log goes with it, with the number of
// log lines beside the choice. The choice is always sent explicitly.

import { hostCall } from "../kit/bridge.js";
import { el, setText } from "./dom.js";

const maxDescription = 4000;

/** The report payload: includeLog is always present, true or false. */
export function reportPayload(description, email, includeLog) {
  return { description: String(description).slice(0, maxDescription), email: String(email).trim(), includeLog: includeLog === true };
}

export class HelpView {
  constructor(panel) {
    this.panel = panel;
    this.sending = false;

    this.description = el("textarea.help__description", {
      rows: "5", maxlength: String(maxDescription), "aria-label": "What went wrong", placeholder: "What happened, and what did you expect?",
      spellcheck: "true",
    });
    this.email = el("input.help__email", { type: "email", "aria-label": "Your email (optional)", placeholder: "Email (optional, for a reply)", autocomplete: "email" });
    this.includeLog = el("input.help__include-log", { type: "checkbox", id: "help-include-log", checked: true });
    this.logLines = el("span.help__log-lines", { text: "" });
    this.send = el("button.button.help__send", { type: "button", "data-hint": "Send the report to KIV", onclick: () => this.submit() }, "Send report");
    this.result = el("p.help__result", { role: "status", "aria-live": "polite" });
    this.context = el("dl.help__context");

    this.node = el("div.assistant__view.assistant__view--help", {},
      el("h3.assistant__subtitle", { text: "Report a problem" }),
      this.description, this.email,
      el("label.help__log", { for: "help-include-log" }, this.includeLog, el("span", { text: "Include the host event log" }), this.logLines),
      el("div.help__actions", {}, this.send, this.result),
      el("details.help__details", {}, el("summary", { text: "What the report carries" }), this.context));
  }

  opened() {
    this.refresh();
  }

  async refresh() {
    const info = await hostCall("bugReportInfo");
    if (!info || typeof info !== "object") return;
    const lines = Number.isInteger(info.logLines) && info.logLines > 0 ? info.logLines : 0;
    this.node.dataset.logLines = String(lines);
    setText(this.logLines, lines === 1 ? "(1 line)" : `(${lines} lines)`);
    // With no log there is nothing to include; the choice comes back once there is one.
    if (lines === 0) this.includeLog.checked = false;
    else if (this.includeLog.disabled) this.includeLog.checked = true;
    this.includeLog.disabled = lines === 0;
    const context = info.context && typeof info.context === "object" ? info.context : {};
    const rows = [["Version", context.version], ["System", context.os], ["Host", context.daw], ["Preset", context.preset], ["Chain", context.chain]];
    this.context.replaceChildren(...rows.flatMap(([name, value]) =>
      [el("dt", { text: name }), el("dd", { text: value === undefined || value === null || value === "" ? "—" : String(value) })]));
  }

  async submit() {
    if (this.sending) return;
    const description = this.description.value.trim();
    if (!description) {
      this.show("Please describe the problem.", "error");
      this.description.focus();
      return;
    }
    this.sending = true;
    this.send.disabled = true;
    this.show("Sending…", "sending");
    const includeLog = this.includeLog.checked && !this.includeLog.disabled;
    const answer = await hostCall("bugReport", reportPayload(description, this.email.value, includeLog));
    this.sending = false;
    this.send.disabled = false;
    if (answer && answer.ok === true) {
      const id = answer.id === undefined || answer.id === null ? "" : String(answer.id);
      this.show(id ? `Thanks, the report was sent (reference ${id}).` : "Thanks, the report was sent.", "sent");
      this.description.value = "";
    } else {
      this.show(String((answer && answer.error) || "The report could not be sent. Please try again later."), "error");
    }
  }

  show(text, kind) {
    setText(this.result, text);
    this.result.dataset.kind = kind;
  }
}
