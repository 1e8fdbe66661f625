// Voice and local AI: spoken replies (mute, the reply voice with a test, listening sounds, the
// greeting, the level of the reply being spoken), the local AI's set-up with its progress, and the
// Voice setup panel that the spoken failure texts point to. The set-up's phase and error may come
// from another process and are shown as text only.

import { sendAction } from "../kit/bridge.js";
import { el, setAttr, setHidden, setText, toggleClass } from "./dom.js";

/** The six reply voices of the text-to-speech service, by the names the page gives them. */
export const replyVoices = [
  { id: "pInDPBaJgbCGGh8CN1UB", name: "Dario" },
  { id: "hBYL7HPH9bAwPUxG2Oby", name: "Mae" },
  { id: "BEHWOHYs2ss9ytPLvPoX", name: "Kofi" },
  { id: "bz1VToJEFs69Sm0qjSxq", name: "June" },
  { id: "LlyXfW8o84G6woH7W5pr", name: "Ravi" },
  { id: "dqG3M40xnG6szOlASM4S", name: "Noor" },
];

/** Where the speech pieces live on the user's computer. */
export const voicePlaces = {
  credentials: "~/Library/PLIM/credentials.json",
  keyName: "tts_api_key",
  keyVariable: "PLIM_TTS_API_KEY",
  sttModel: "~/Library/Application Support/PlimFX/Models/ggml-base.en.bin",
  sttAlso: "~/Library/PLIM/Models/ggml-base.en.bin",
};

// The editor's status texts for a reply that could not be spoken: the speech gate's reasons,
// the service's failures and the catch-all.
const unspokenTexts = new Set([
  "Voice reply unavailable. Check Voice setup.",
  "Speech is muted.",
  "Not speaking while you're recording.",
  "Turn on the speech monitor to hear replies.",
  "I can hear myself - I'll answer in text.",
  "I'll answer in text while I'm offline.",
  "My voice key isn't working - check it in settings.",
  "I'm being asked to slow down - I'll answer in text.",
  "My voice is out of credits for now - I'll answer in text.",
]);
const testWaitMs = 12000;

/** "12.5 MB of 160 MB" for a download's bytes; "" when nothing is known. */
export function bytesText(done, total) {
  const d = Number(done), t = Number(total);
  if (!Number.isFinite(d) || d <= 0) return "";
  const mb = (n) => (n >= 100 * 1048576 ? Math.round(n / 1048576) : Math.round(n / 104857.6) / 10) + " MB";
  return Number.isFinite(t) && t > 0 ? `${mb(d)} of ${mb(t)}` : mb(d);
}

function switchButton(label, hint, onToggle) {
  const button = el("button.toggle.voice__switch", { type: "button", role: "switch", "aria-checked": "false", "data-hint": hint }, label);
  button.addEventListener("click", () => onToggle(button.getAttribute("aria-checked") !== "true"));
  return button;
}

function setSwitch(button, on) {
  const value = on ? "true" : "false";
  if (button.getAttribute("aria-checked") !== value) button.setAttribute("aria-checked", value);
}

export class VoiceView {
  constructor(panel) {
    this.panel = panel;
    this.spoken = null;   // null unknown, true heard speaking, or the failure text
    this.testing = 0;

    this.mute = switchButton("Mute replies", "Spoken replies off; the assistant still writes", (on) => sendAction("setVoiceMuted", { enabled: on }));
    this.sounds = switchButton("Listening sounds", "A short sound when the assistant starts and stops listening", (on) => sendAction("setListeningSounds", { enabled: on }));
    this.greeting = switchButton("Greeting", "A spoken hello when the editor opens", (on) => sendAction("setGreeting", { enabled: on }));
    this.figure = switchButton("Figure", "Show the assistant figure; replies are not spoken while it is hidden", (on) => panel.figure.setHidden(!on));
    setSwitch(this.figure, true);

    this.voiceSelect = el("select.voice__select", { "aria-label": "Reply voice", "data-hint": "The voice that speaks the replies" },
      ...replyVoices.map((v) => el("option", { value: v.id, text: v.name })));
    this.voiceSelect.addEventListener("change", () => sendAction("setReplyVoice", { voice: this.voiceSelect.value }));
    this.test = el("button.button.voice__test", { type: "button", "data-hint": "Speak a test line with this voice", onclick: () => this.testVoice() }, "Test");
    this.levelFill = el("span.voice__level-fill");
    this.level = el("span.voice__level", { role: "meter", "aria-label": "Reply level", "aria-valuemin": "0", "aria-valuemax": "100", "aria-valuenow": "0" }, this.levelFill);

    // Local AI.
    this.aiPhase = el("span.local-ai__phase", { role: "status", "aria-live": "polite" });
    this.aiBarFill = el("span.local-ai__bar-fill");
    this.aiBar = el("span.local-ai__bar", { role: "progressbar", "aria-label": "Local AI set-up", "aria-valuemin": "0", "aria-valuemax": "100", "aria-valuenow": "0" }, this.aiBarFill);
    this.aiBytes = el("span.local-ai__bytes");
    this.aiError = el("p.local-ai__error", { role: "alert", hidden: true });
    this.aiSetup = el("button.button.local-ai__setup", { type: "button", "data-hint": "Download and start the local AI (a few GB)", onclick: () => sendAction("setupLocalAI") }, "Set up");
    this.aiCancel = el("button.button.button--quiet.local-ai__cancel", { type: "button", "data-hint": "Pause the set-up; it can go on later", onclick: () => sendAction("cancelLocalAI") }, "Cancel");
    this.aiModel = el("span.local-ai__model");

    // Voice setup.
    this.spokenLine = el("p.voice-setup__spoken", { role: "status" });
    this.setupPanel = el("details.voice-setup", { id: "voice-setup" },
      el("summary.voice-setup__summary", { text: "Voice setup" }),
      this.spokenLine,
      el("h4.voice-setup__title", { text: "Spoken replies" }),
      el("p", {}, "Replies are spoken by a text-to-speech service. Its key goes in ",
        el("code", { text: voicePlaces.keyName }), " in ", el("code", { text: voicePlaces.credentials }),
        ", or in the environment variable ", el("code", { text: voicePlaces.keyVariable }), " before the host starts."),
      el("p.voice-setup__note", { text: "KIV Zuri never writes the key: add it yourself, then reopen the plug-in." }),
      el("h4.voice-setup__title", { text: "Listening" }),
      el("p", {}, "Speech is recognised on this computer. The model file is expected at ",
        el("code", { text: voicePlaces.sttModel }), " (one found at ", el("code", { text: voicePlaces.sttAlso }), " is copied there)."),
      el("p.voice-setup__note", { text: "The microphone is the plug-in's input: choose your interface's input in the host and enable its channel." }));

    this.node = el("div.assistant__view.assistant__view--voice", {},
      el("h3.assistant__subtitle", { text: "Spoken replies" }),
      el("div.voice__row", {}, this.mute, this.sounds, this.greeting, this.figure),
      el("div.voice__row", {}, el("label.voice__label", { text: "Voice" }), this.voiceSelect, this.test,
        el("span.voice__label", { text: "Level" }), this.level),
      el("h3.assistant__subtitle", { text: "Local AI" }),
      el("div.local-ai", {},
        el("div.local-ai__top", {}, this.aiPhase, this.aiModel),
        el("div.local-ai__progress", {}, this.aiBar, this.aiBytes),
        this.aiError,
        el("div.voice__row", {}, this.aiSetup, this.aiCancel)),
      this.setupPanel);
  }

  renderFigureSwitch(hidden) {
    setSwitch(this.figure, !hidden);
  }

  /** Opens this view with the Voice setup panel unfolded. */
  openSetup() {
    this.panel.show("voice");
    this.setupPanel.open = true;
    this.setupPanel.scrollIntoView?.({ block: "nearest" });
  }

  testVoice() {
    this.testing = performance.now() + testWaitMs;
    this.spoken = null;
    sendAction("testReplyVoice");
  }

  render(state) {
    setSwitch(this.mute, state.voiceMuted === true);
    setSwitch(this.sounds, state.listeningSounds !== false);
    setSwitch(this.greeting, state.greetingEnabled !== false);
    const voice = typeof state.replyVoice === "string" ? state.replyVoice : "";
    if (replyVoices.some((v) => v.id === voice) && this.voiceSelect.value !== voice && document.activeElement !== this.voiceSelect)
      this.voiceSelect.value = voice;

    const level = Math.min(1, Math.max(0, Number(state.replyLevel) || 0));
    if (this.shownLevel !== level) {
      this.shownLevel = level;
      this.levelFill.style.transform = `scaleX(${level.toFixed(3)})`;
      this.level.setAttribute("aria-valuenow", String(Math.round(level * 100)));
      this.level.dataset.level = String(Math.round(level * 100));
    }

    this.renderSpoken(state);
    this.renderLocalAI(state.localAI);
  }

  /** Whether replies can be spoken, as far as the page has seen: muted, heard, or refused. */
  renderSpoken(state) {
    const status = typeof state.status === "string" ? state.status : "";
    if (state.voice === "speaking" || Number(state.replyLevel) > 0) this.spoken = true;
    else if (this.testing && performance.now() < this.testing && unspokenTexts.has(status))
      this.spoken = status;
    if (this.testing && (this.spoken !== null || performance.now() >= this.testing)) this.testing = 0;

    let text, kind;
    if (state.voiceMuted === true) { text = "Replies are muted. Unmute them to hear the assistant."; kind = "muted"; }
    else if (this.spoken === true) { text = "Replies can be spoken: the last one was heard."; kind = "yes"; }
    else if (typeof this.spoken === "string") { text = `Replies can't be spoken: ${this.spoken}`; kind = "no"; }
    else { text = "Press Test to check that replies can be spoken."; kind = "unknown"; }
    setText(this.spokenLine, text);
    setAttr(this.spokenLine, "data-spoken", kind);
    setAttr(this.node, "data-spoken", kind);
  }

  renderLocalAI(ai) {
    const info = ai && typeof ai === "object" ? ai : {};
    const stage = typeof info.stage === "string" ? info.stage : "idle";
    const busy = info.busy === true;
    const ready = info.ready === true;
    const phase = typeof info.phase === "string" && info.phase ? info.phase : ready ? "Ready" : "Not set up";
    setText(this.aiPhase, info.external === true ? `${phase} (in another window)` : phase);
    setText(this.aiModel, typeof info.model === "string" ? info.model : "");
    const percent = Math.min(100, Math.max(0, Number(info.percent) || 0));
    if (this.shownPercent !== percent) {
      this.shownPercent = percent;
      this.aiBarFill.style.transform = `scaleX(${(percent / 100).toFixed(3)})`;
      this.aiBar.setAttribute("aria-valuenow", String(Math.round(percent)));
    }
    setHidden(this.aiBar.parentNode, !(busy || (percent > 0 && !ready)));
    setText(this.aiBytes, bytesText(info.done, info.total));
    const error = typeof info.error === "string" ? info.error : "";
    setHidden(this.aiError, !error);
    setText(this.aiError, error);
    setHidden(this.aiSetup, busy || ready);
    setText(this.aiSetup, stage === "paused" || stage === "failed" ? "Resume set-up" : "Set up");
    setHidden(this.aiCancel, !busy || info.external === true);
    setAttr(this.node, "data-local-ai", ready ? "ready" : stage);
    toggleClass(this.node, "voice--ai-busy", busy);
  }
}
