// The conversation: the chat history the editor keeps, the text box and the microphone, Yes and
// No when the assistant asks, suggestion pills and the ideas the voice rules give on request.

import { hostCall, sendAction } from "../kit/bridge.js";
import { el, setHidden } from "./dom.js";
import { MicButton } from "./voice.js";

/** Requests the voice rules understand, offered as pills before the user has tapped any. */
export const defaultPills = [
  "More reverb", "Make it darker", "Louder", "Dotted eighth delay", "Turn off the delay",
  "Add the Ghost", "Move reverb before delay", "What can you do?",
];
const pillLimits = { least: 3, most: 6, fallback: 5 };
// A typed line that starts no turn (a Yes to a preset question, say) never reaches the history;
// it stops waiting after this long.
const pendingShownMs = 15000;

/** Whether two pushed histories hold the same entries: a push that repeats the history as it
    was leaves the shown log alone. */
function sameHistory(a, b) {
  if (a === b) return true;
  if (!Array.isArray(b) || a.length !== b.length) return false;
  const same = (x, y) => x === y || (!!x && !!y && typeof x === "object" && typeof y === "object"
    && x.role === y.role && x.text === y.text && x.id === y.id && x.time === y.time);
  for (let i = 0; i < a.length; ++i) if (!same(a[i], b[i])) return false;
  return true;
}
const maxTyped = 1000;

/** The suggestions of a help reply ("Try: a, b, or c."), or none. */
export function ideasOf(text) {
  const found = /^\s*Try:\s*(.+?)\.?\s*$/s.exec(String(text || ""));
  if (!found) return [];
  return found[1].split(/\s*,\s*(?:or\s+)?|\s+or\s+/).map((s) => s.trim()).filter(Boolean);
}

/** How many pills to show: the preference `pillCount`, 3 to 6. */
export function pillCountOf(prefs) {
  const value = prefs ? prefs.pillCount : undefined;
  const n = typeof value === "number" || (typeof value === "string" && value.trim()) ? Number(value) : NaN;
  if (!Number.isFinite(n)) return pillLimits.fallback;
  return Math.min(pillLimits.most, Math.max(pillLimits.least, Math.round(n)));
}

/** The pills in order: the ones the user taps most first, then the defaults. */
export function orderedPills(usage) {
  const counts = usage && typeof usage.pills === "object" && usage.pills ? usage.pills : {};
  const tapped = Object.entries(counts)
    .filter(([text, n]) => typeof text === "string" && text.trim() && Number(n) > 0)
    .sort((a, b) => Number(b[1]) - Number(a[1]))
    .map(([text]) => text.trim());
  const seen = new Set();
  const result = [];
  for (const text of [...tapped, ...defaultPills]) {
    const key = text.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    result.push(text);
  }
  return result;
}

function timeOf(entry) {
  const t = Date.parse(entry && entry.time);
  if (!Number.isFinite(t)) return "";
  return new Date(t).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
}

export class ChatView {
  constructor(panel) {
    this.panel = panel;
    this.entries = [];
    this.pending = [];
    this.historyAsked = false;
    this.ideasSeen = null;
    this.ideasWanted = false;
    this.answered = "";
    this.pillTexts = defaultPills.slice();
    this.pillsOn = true;
    this.pillCount = pillLimits.fallback;

    this.log = el("ol.chat", { role: "log", "aria-label": "Conversation", "aria-live": "polite", tabindex: "0" });
    this.empty = el("p.chat__empty", { text: "Ask for a sound in plain words: “more air”, “darker”, “load a trap preset”." });

    this.yes = el("button.button.chat__answer", { type: "button", "data-hint": "Yes: go ahead", onclick: () => this.answer("yes") }, "Yes");
    this.no = el("button.button.button--quiet.chat__answer", { type: "button", "data-hint": "No: leave it", onclick: () => this.answer("no") }, "No");
    this.question = el("div.chat__question", { hidden: true, role: "group", "aria-label": "Answer the assistant" }, this.yes, this.no);

    this.ideaList = el("div.pills");
    this.ideas = el("div.chat__ideas", { hidden: true, role: "group", "aria-label": "Ideas" },
      el("span.chat__ideas-title", { text: "Ideas" }), this.ideaList,
      el("button.chat__ideas-close", { type: "button", "aria-label": "Close the ideas", onclick: () => { this.ideas.hidden = true; } }, "×"));
    this.pills = el("div.pills.chat__pills", { role: "group", "aria-label": "Suggestions" });

    this.input = el("input.chat__input", {
      type: "text", maxlength: String(maxTyped), placeholder: "Tell the assistant…", "aria-label": "Message to the assistant",
      autocomplete: "off", spellcheck: "false", "data-hint": "Type a request and press Enter",
    });
    this.typing = false;
    this.input.addEventListener("input", () => {
      if (this.typing) return;
      this.typing = true;
      sendAction("beginTyping");
    });
    this.input.addEventListener("blur", () => { this.typing = false; });
    this.input.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) {
        e.preventDefault();
        this.submit();
      }
    });
    this.sendButton = el("button.button.chat__send", { type: "button", "data-hint": "Send the request", onclick: () => this.submit() }, "Send");
    this.mic = new MicButton(panel);

    this.node = el("div.assistant__view.assistant__view--chat", {},
      el("div.chat__scroll", {}, this.empty, this.log),
      this.question, this.ideas, this.pills,
      el("div.chat__compose", {}, this.mic.node, el("div.chat__field", {}, this.input, this.mic.wave), this.sendButton));
    this.renderPills();
  }

  takePrefs(prefs, usage) {
    this.pillsOn = prefs.talkPills !== false;
    this.pillCount = pillCountOf(prefs);
    this.pillTexts = orderedPills(usage);
    this.renderPills();
  }

  renderPills() {
    const texts = this.pillsOn ? this.pillTexts.slice(0, this.pillCount) : [];
    this.pills.hidden = texts.length === 0;
    const signature = texts.join("\n");
    if (this.pills.dataset.signature === signature) return;
    this.pills.dataset.signature = signature;
    this.pills.replaceChildren(...texts.map((text) =>
      el("button.pill", { type: "button", "data-hint": "Ask for this", onclick: () => this.tapPill(text) }, text)));
  }

  /** A tapped suggestion is said as typed and learnt as a pill the user likes. */
  tapPill(text) {
    hostCall("usage", { kind: "pill", value: text });
    this.say(text);
  }

  submit() {
    const text = this.input.value.trim().slice(0, maxTyped);
    if (!text) return;
    this.input.value = "";
    this.typing = false;
    this.say(text);
  }

  /** Sends a typed request and shows it at once; the editor's history replaces it when the turn ends. */
  say(text) {
    this.question.hidden = true;
    this.pending.push({ role: "user", text, pending: true, at: performance.now() });
    this.renderLog();
    sendAction("textCommand", { text });
  }

  answer(word) {
    this.answered = this.lastQuestion || "";
    this.question.hidden = true;
    this.say(word === "yes" ? "Yes" : "No");
  }

  render(state, changed) {
    this.mic.render(state);
    if (!this.historyAsked) {
      // The first push carries no history unless it changed; ask for it once.
      this.historyAsked = true;
      sendAction("chatHistory");
    }
    if (changed.has("chatHistory") && Array.isArray(state.chatHistory) && !sameHistory(state.chatHistory, this.pushedHistory)) {
      const grew = state.chatHistory.length !== this.entries.length;
      this.pushedHistory = state.chatHistory;
      this.entries = state.chatHistory.filter((e) => e && (e.role === "user" || e.role === "assistant") && typeof e.text === "string");
      if (grew) this.pending = [];
      this.renderLog();
    } else if (this.pending.length && performance.now() - this.pending[0].at > pendingShownMs) {
      this.pending = this.pending.filter((p) => performance.now() - p.at <= pendingShownMs);
      this.renderLog();
    }

    // The voice rules counted one more help answer: show the ideas it gave.
    const ideasCount = Number.isInteger(state.ideasRequest) ? state.ideasRequest : 0;
    if (this.ideasSeen === null) this.ideasSeen = ideasCount;
    else if (ideasCount !== this.ideasSeen) {
      this.ideasSeen = ideasCount;
      this.ideasWanted = true;
    }
    if (this.ideasWanted) {
      const newest = this.entries.length ? this.entries[this.entries.length - 1] : null;
      const found = ideasOf(state.status).length ? ideasOf(state.status) : ideasOf(newest && newest.role === "assistant" ? newest.text : "");
      if (found.length) {
        this.ideasWanted = false;
        this.showIdeas(found);
      }
    }
    this.renderQuestion();
  }

  showIdeas(ideas) {
    this.ideaList.replaceChildren(...ideas.map((text) =>
      el("button.pill.pill--idea", { type: "button", "data-hint": "Ask for this", onclick: () => this.say(text) }, text)));
    this.ideas.hidden = false;
  }

  /** Yes and No show while the assistant's newest words are a question nobody answered yet. */
  renderQuestion() {
    const newest = this.entries.length ? this.entries[this.entries.length - 1] : null;
    const asking = !!newest && newest.role === "assistant" && /\?\s*$/.test(newest.text) && this.pending.length === 0;
    this.lastQuestion = asking ? `${newest.id || ""}:${newest.text}` : "";
    setHidden(this.question, !asking || this.answered === this.lastQuestion);
  }

  renderLog() {
    const all = [...this.entries, ...this.pending];
    this.empty.hidden = all.length > 0;
    const items = all.map((entry) => {
      const who = entry.role === "user" ? "You" : "Assistant";
      const item = el(`li.chat__entry.chat__entry--${entry.role}`, { dataset: { id: entry.id || "" } },
        el("span.chat__who", { text: who }),
        el("span.chat__text", { text: entry.text }),
        entry.pending ? el("span.chat__time", { text: "…" }) : el("span.chat__time", { text: timeOf(entry) }));
      if (entry.pending) item.classList.add("chat__entry--pending");
      return item;
    });
    this.log.replaceChildren(...items);
    const scroller = this.log.parentNode;
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
    this.renderQuestion();
  }
}
