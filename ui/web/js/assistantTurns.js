// The AI-turn history: every change the assistant made (and the page's own rack edits, which run
// as assistant turns too), newest first, each with an undo that takes back that turn and every
// later one. Above it, a box that asks the local AI agent directly.

import { hostCall } from "../kit/bridge.js";
import { el, setText } from "./dom.js";

const busyPollMs = 1000;

function timeOf(text) {
  const t = Date.parse(text);
  return Number.isFinite(t) ? new Date(t).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" }) : "";
}

/** Only well-formed turns, as the chain host lists them (newest first). */
export function turnsOf(history) {
  if (!Array.isArray(history)) return null;
  return history.filter((t) => t && typeof t === "object" && (typeof t.id === "string" || typeof t.id === "number"));
}

export class TurnsView {
  constructor(panel) {
    this.panel = panel;
    this.turns = [];
    this.asks = [];
    this.busy = false;
    this.busyTimer = null;

    this.askInput = el("input.turns__ask-input", {
      type: "text", maxlength: "1000", placeholder: "Ask the AI agent to change the chain…", "aria-label": "Request for the AI agent",
      autocomplete: "off", spellcheck: "false", "data-hint": "The local AI agent works on the chain with the rack's own tools",
    });
    this.askInput.addEventListener("keydown", (e) => { if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); this.ask(); } });
    this.askButton = el("button.button.turns__ask-button", { type: "button", "data-hint": "Send to the AI agent", onclick: () => this.ask() }, "Ask");
    this.busyNote = el("span.turns__busy", { role: "status", "aria-live": "polite" });
    this.answers = el("ol.turns__answers", { "aria-label": "Answers of the AI agent", "aria-live": "polite" });
    this.list = el("ol.turns__list", { "aria-label": "AI turns" });
    this.empty = el("p.turns__empty", { text: "Nothing changed by the assistant yet." });
    this.error = el("p.turns__error", { role: "alert", hidden: true });

    this.node = el("div.assistant__view.assistant__view--turns", {},
      el("div.turns__ask", {}, this.askInput, this.askButton),
      this.busyNote, this.answers, this.error,
      el("h3.assistant__subtitle", { text: "Changes" }),
      el("div.turns__scroll", {}, this.empty, this.list));
    this.refresh();
  }

  opened() {
    this.refresh();
    this.pollBusy();
  }

  async refresh() {
    this.take(await hostCall("agentHistory"));
  }

  /** Takes the chain host's history (from an answer or the kivAgentHistory event). */
  take(history) {
    const turns = turnsOf(history);
    if (!turns) return;
    this.turns = turns;
    this.renderList();
  }

  renderList() {
    this.empty.hidden = this.turns.length > 0;
    this.list.replaceChildren(...this.turns.map((turn) => {
      const undone = turn.undone === true;
      const changes = Array.isArray(turn.changes) ? turn.changes.filter((c) => typeof c === "string") : [];
      const undo = el("button.button.button--quiet.turns__undo", {
        type: "button", disabled: undone, "aria-label": `Undo: ${String(turn.request || "turn")}`,
        "data-hint": "Undo this turn and every later one", onclick: () => this.undo(String(turn.id)),
      }, undone ? "Undone" : "Undo");
      return el(`li.turn${undone ? ".turn--undone" : ""}`, { dataset: { id: String(turn.id) } },
        el("div.turn__top", {},
          el("span.turn__request", { text: String(turn.request ?? "") }),
          el("span.turn__time", { text: timeOf(turn.time) }), undo),
        turn.reply ? el("p.turn__reply", { text: String(turn.reply) }) : null,
        changes.length ? el("ul.turn__changes", {}, ...changes.map((c) => el("li", { text: c }))) : null);
    }));
  }

  async undo(id) {
    const answer = await hostCall("agentUndo", { id });
    if (answer && typeof answer === "object" && answer.error) this.showError(String(answer.error));
    else this.error.hidden = true;
    if (answer && Array.isArray(answer.history)) this.take(answer.history);
    else this.refresh();
  }

  showError(text) {
    setText(this.error, text);
    this.error.hidden = false;
  }

  /** Asks the agent; a second ask while it works is answered at once with the editor's refusal. */
  async ask() {
    const text = this.askInput.value.trim();
    if (!text) return;
    this.askInput.value = "";
    const card = { text, state: "working", reply: "" };
    this.asks.unshift(card);
    this.asks.length = Math.min(this.asks.length, 4);
    this.renderAsks();
    // The ask goes out first, so that the busy flag read right after it is the agent's answer.
    const asked = hostCall("agentAsk", { text });
    this.pollBusy();
    const answer = await asked;
    if (answer && typeof answer === "object") {
      card.state = answer.ok === true ? "done" : "failed";
      card.reply = String((answer.ok === true ? answer.reply : answer.error || answer.reply) ?? "");
      if (answer.entry && typeof answer.entry === "object") this.refresh();
    } else {
      card.state = "failed";
      card.reply = "The plug-in did not answer.";
    }
    this.renderAsks();
    this.pollBusy();
  }

  renderAsks() {
    this.answers.replaceChildren(...this.asks.map((card) =>
      el(`li.ask.ask--${card.state}`, {},
        el("span.ask__text", { text: card.text }),
        el("span.ask__reply", { text: card.state === "working" ? "Working on it…" : card.reply }))));
  }

  /** Follows the agent's busy flag while it may be working. */
  async pollBusy() {
    clearTimeout(this.busyTimer);
    const busy = (await hostCall("agentBusy")) === true;
    this.busy = busy;
    this.node.dataset.busy = busy ? "true" : "false";
    setText(this.busyNote, busy ? "The AI is working…" : "");
    if (busy || this.asks.some((a) => a.state === "working")) this.busyTimer = setTimeout(() => this.pollBusy(), busyPollMs);
  }
}
