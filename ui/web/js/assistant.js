// The assistant panel in the side column: the conversation, the AI-turn history, voice and local
// AI settings, and help. Each view lives in its own module; this one builds the frame around
// them (the figure, the state word, the status line and the tabs) and wires the native events
// that are the assistant's own. Everything that comes from the editor, the assistant or a model
// is set as text, never as markup.

import { hostCall, onNativeEvent } from "../kit/bridge.js";
import { el, setHidden, setText, toggleClass } from "./dom.js";
import { ChatView } from "./assistantChat.js";
import { TurnsView } from "./assistantTurns.js";
import { CompressorHint } from "./assistantHint.js";
import { ChangeFocus } from "./assistantFocus.js";
import { VoiceView } from "./voiceSettings.js";
import { HelpView } from "./help.js";
import { RobotFigure } from "./robot.js";
import { Tour } from "./tour.js";

/** The state word of the editor's `voice` key, as the page shows it. */
export const stateWords = { idle: "Ready", listening: "Listening", processing: "Working", speaking: "Speaking" };

export class AssistantPanel {
  constructor(root, sheet, store, app) {
    this.root = root;
    this.store = store;
    this.prefs = {};
    root.classList.add("assistant--built");

    this.figure = new RobotFigure(this);
    this.word = el("span.assistant__word", { role: "status", "aria-live": "polite", dataset: { voice: "idle" } }, stateWords.idle);
    this.tabs = [
      { id: "chat", label: "Chat", hint: "Talk to the assistant" },
      { id: "turns", label: "AI turns", hint: "What the assistant changed, with undo per turn" },
      { id: "voice", label: "Voice", hint: "Spoken replies, the microphone and the local AI" },
      { id: "help", label: "Help", hint: "Report a problem" },
    ];
    this.tabButtons = new Map();
    const tabList = el("div.assistant__tabs", { role: "tablist", "aria-label": "Assistant views" });
    for (const tab of this.tabs) {
      const button = el("button.assistant__tab", {
        type: "button", role: "tab", id: `assistant-tab-${tab.id}`, "aria-controls": `assistant-view-${tab.id}`,
        "aria-selected": "false", tabindex: "-1", "data-hint": tab.hint, dataset: { tab: tab.id },
        onclick: () => this.show(tab.id),
      }, tab.label);
      this.tabButtons.set(tab.id, button);
      tabList.append(button);
    }
    tabList.addEventListener("keydown", (e) => this.tabKey(e));

    const header = root.querySelector(".panel__header") || el("header.panel__header");
    header.replaceChildren(this.figure.node, el("h2.panel__title", { text: "Assistant" }), this.word, tabList);
    if (!header.parentNode) root.prepend(header);

    // The editor's status line stays where the page shell put it; the transcript and the held
    // reply of a preset load sit right under it.
    this.status = root.querySelector("#assistant-status") || el("p.assistant__status", { id: "assistant-status" });
    this.status.setAttribute("aria-live", "polite");
    this.reply = el("p.assistant__reply", { role: "status", hidden: true });
    this.transcript = el("p.assistant__transcript", { hidden: true, "data-hint": "What the assistant heard or read" });
    this.setupLink = el("button.assistant__setup-link", { type: "button", hidden: true, onclick: () => this.voice.openSetup() }, "Open Voice setup");
    const lines = el("div.assistant__lines", {}, this.status, this.reply, this.setupLink, this.transcript);
    header.after(lines);

    this.hint = new CompressorHint(this);
    this.chat = new ChatView(this);
    this.turns = new TurnsView(this);
    this.voice = new VoiceView(this);
    this.help = new HelpView(this);
    this.views = { chat: this.chat, turns: this.turns, voice: this.voice, help: this.help };
    for (const tab of this.tabs) {
      const view = this.views[tab.id];
      view.node.id = `assistant-view-${tab.id}`;
      view.node.setAttribute("role", "tabpanel");
      view.node.setAttribute("aria-labelledby", `assistant-tab-${tab.id}`);
      view.node.hidden = true;
    }
    root.append(this.hint.node, ...this.tabs.map((tab) => this.views[tab.id].node));

    this.focus = new ChangeFocus(app, sheet, store);
    this.tour = new Tour(app, this);
    this.show("chat");

    onNativeEvent("kivAgentHistory", (history) => this.turns.take(history));
    onNativeEvent("kivVisualBubble", () => this.hint.open(true));
    onNativeEvent("kivVisualOpen", () => openInsertPanel(app));
    onNativeEvent("kivRobotClick", (where) => this.figure.clicked(where));

    store.subscribe((state, changed) => this.render(state, changed));
    this.loadPrefs();
  }

  /** Reads the page's own preferences (pills, the figure, the tour). */
  async loadPrefs() {
    const answer = await hostCall("prefs");
    const prefs = answer && typeof answer.prefs === "object" && answer.prefs ? answer.prefs : {};
    const usage = answer && typeof answer.usage === "object" && answer.usage ? answer.usage : {};
    this.prefs = prefs;
    this.chat.takePrefs(prefs, usage);
    this.figure.takePrefs(prefs);
    this.tour.takePrefs(prefs);
  }

  /** Stores one of the page's own preferences. */
  setPref(key, value) {
    this.prefs[key] = value;
    return hostCall("setPref", { key, value });
  }

  show(id) {
    if (!this.views[id]) return;
    this.current = id;
    for (const [tab, button] of this.tabButtons) {
      const on = tab === id;
      button.setAttribute("aria-selected", on ? "true" : "false");
      button.tabIndex = on ? 0 : -1;
      toggleClass(button, "is-on", on);
      this.views[tab].node.hidden = !on;
    }
    this.root.dataset.view = id;
    this.views[id].opened?.();
  }

  tabKey(e) {
    const ids = this.tabs.map((t) => t.id);
    const at = ids.indexOf(this.current);
    const step = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
    if (step === undefined) return;
    e.preventDefault();
    const next = ids[(at + step + ids.length) % ids.length];
    this.show(next);
    this.tabButtons.get(next).focus();
  }

  render(state, changed) {
    const voice = typeof state.voice === "string" && stateWords[state.voice] ? state.voice : "idle";
    if (this.word.dataset.voice !== voice) this.word.dataset.voice = voice;
    setText(this.word, stateWords[voice]);
    if (this.root.dataset.voice !== voice) this.root.dataset.voice = voice;
    this.figure.setVoice(voice);

    const held = typeof state.presetReply === "string" && state.presetReply ? state.presetReply : "";
    setHidden(this.reply, !held);
    setText(this.reply, held);
    setHidden(this.status, !!held);
    const heard = typeof state.transcript === "string" ? state.transcript.trim() : "";
    setHidden(this.transcript, !heard);
    setText(this.transcript, heard ? `“${heard}”` : "");

    // The spoken failure texts send the user to the Voice setup panel.
    const said = `${typeof state.status === "string" ? state.status : ""} ${held}`;
    setHidden(this.setupLink, !/Voice setup/.test(said));

    for (const view of Object.values(this.views)) view.render?.(state, changed);
    this.hint.render();
    this.focus.render(state);
    this.tour.render(state);
  }
}

/** Shows the hosted plug-in panel (the insert panel) and tells its module to open. */
export function openInsertPanel(app) {
  const panel = app.querySelector("#hosted-rack");
  if (panel) {
    panel.hidden = false;
    panel.scrollIntoView?.({ block: "nearest" });
  }
  app.dispatchEvent(new CustomEvent("kiv:open-inserts", { bubbles: true }));
  app.dataset.insertsOpen = "true";
}
