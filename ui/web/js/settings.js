// Settings: every user preference of prefs.json, the interface's own switches (scale, motion,
// CPU, hints, simple mode), the links to the vendor's help pages and Settings > Privacy with the
// user profile. Preferences are read through the host function "prefs" and written through
// "setPref"; the editor's state push carries "prefsRev", which rises on every write from anywhere
// (the assistant changes settings too), so the page reads them again when it moves.
//
// The page honours its own preferences here: uiScale (the editor's size), reduceMotion, lowCpu
// and presetCovers as attributes of the page, presetLoad for the preset browser, and talkPills
// and pillCount for the assistant, which reads them through pagePrefs.

import { hostCall, sendAction } from "../kit/bridge.js";
import { el, setText } from "./dom.js";
import { Listened } from "./listeners.js";

/** Every preference the user can set, with the default each reader uses and its range. */
export const prefTable = [
  { key: "builtinOnly", section: "sound", type: "bool", def: false, label: "Built-in units only",
    hint: "Presets play on Zuri's own units; plug-ins of other makers are not offered or loaded" },
  { key: "autotuneLowLatency", section: "sound", type: "bool", def: true, label: "Low-latency pitch correction",
    hint: "Switch hosted Auto-Tune plug-ins into their low-latency mode when they load" },
  { key: "presetLoad", section: "sound", type: "choice", def: "first", label: "After a preset loads",
    hint: "What the page shows once a preset has loaded",
    choices: [["first", "Open the first unit"], ["keep", "Keep the open unit"], ["drawer", "Keep the browser open"]] },
  { key: "presetCovers", section: "sound", type: "bool", def: true, label: "Preset covers",
    hint: "Show the cover pictures of your presets" },
  { key: "defaultVerbSendDb", section: "sound", type: "number", def: -24, min: -40, max: 0, step: 0.5, unit: "dB",
    label: "New reverb send level", hint: "Send level of a reverb bus the assistant adds" },
  { key: "defaultDelaySendDb", section: "sound", type: "number", def: -17, min: -40, max: 0, step: 0.5, unit: "dB",
    label: "New delay send level", hint: "Send level of a delay bus the assistant adds" },

  { key: "uiScale", section: "interface", type: "number", def: 1, min: 0.4, max: 1, step: 0.05, unit: "%", percent: true,
    label: "Interface scale", hint: "The editor's size, 40% to 100% of its full size" },
  { key: "reduceMotion", section: "interface", type: "bool", def: false, label: "Reduce motion",
    hint: "No animations or sliding panels" },
  { key: "lowCpu", section: "interface", type: "bool", def: false, label: "Low CPU mode",
    hint: "The page redraws meters a few times a second instead of twenty" },
  { key: "talkPills", section: "interface", type: "bool", def: true, label: "Suggestion pills",
    hint: "Show suggestions to tap under the assistant" },
  { key: "pillCount", section: "interface", type: "int", def: 5, min: 3, max: 6, step: 1, label: "Number of suggestions",
    hint: "How many suggestion pills the assistant shows" },
  { key: "childWindows", section: "interface", type: "bool", def: true, label: "Plug-in faces in their own window",
    hint: "Hosted plug-in editors live in a child window (takes effect when the editor opens again)" },

  { key: "aiEnabled", section: "assistant", type: "bool", def: true, label: "Assistant may change the chain",
    hint: "Let the assistant's agent act on requests the fixed commands do not cover" },
  { key: "aiAutoApply", section: "assistant", type: "bool", def: true, label: "Apply without asking",
    hint: "Apply the assistant's changes at once instead of proposing them" },
  { key: "aiConfidence", section: "assistant", type: "choice", def: "low", label: "Confidence to act alone",
    hint: "How sure the assistant must be before it acts without asking",
    choices: [["low", "Low"], ["medium", "Medium"], ["high", "High"]] },
  { key: "undoHistory", section: "assistant", type: "int", def: 50, min: 10, max: 200, step: 1, label: "Undo history",
    hint: "How many assistant changes can be undone" },

  { key: "hostEventLog", section: "plugins", type: "bool", def: false, label: "Host event log",
    hint: "Write a log of window and plug-in events for support" },
  { key: "scanFolders", section: "plugins", type: "folders", def: [], label: "Extra plug-in folders",
    hint: "Folders scanned for plug-ins besides the system's own" },

  { key: "learn", section: "privacy", type: "bool", def: true, label: "Learn from how I work",
    hint: "Count the presets, plug-ins and suggestions you use, on this computer only" },
  { key: "aiUseProfile", section: "privacy", type: "bool", def: true, label: "Give my profile to the assistant",
    hint: "The assistant reads your profile to suit its answers to you" },
];

const sections = [
  ["sound", "Sound & presets"],
  ["interface", "Interface"],
  ["assistant", "Assistant"],
  ["plugins", "Plug-ins"],
  ["privacy", "Privacy"],
  ["help", "Help"],
];

/** The vendor's pages the editor may open (it refuses every other link). */
export const helpLinks = [
  ["Help centre", "https://wavesaudio.zendesk.com/"],
  ["Product page", "https://www.waves.com/"],
];

export const maxFolderLength = 1024;
export const maxFolders = 64;

export function prefSpec(key) {
  return prefTable.find((row) => row.key === key) || null;
}

/** A value as its preference reads it: the right type, within range, or the default. */
export function normalisePref(spec, value) {
  switch (spec.type) {
    case "bool":
      if (typeof value === "boolean") return value;
      if (typeof value === "number") return value !== 0;
      if (typeof value === "string") return value === "true" || value === "1";
      return spec.def;
    case "choice":
      return spec.choices.some(([v]) => v === value) ? value : spec.def;
    case "int":
    case "number": {
      const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
      if (!Number.isFinite(n)) return spec.def;
      return clampToSpec(spec, n);
    }
    case "folders":
      return Array.isArray(value) ? value.filter((f) => typeof f === "string" && f.trim() !== "") : [];
    default:
      return value;
  }
}

/** Clamps to the preference's range and snaps to its step. */
export function clampToSpec(spec, n) {
  let v = Math.min(spec.max, Math.max(spec.min, n));
  if (spec.step > 0) v = spec.min + Math.round((v - spec.min) / spec.step) * spec.step;
  v = Math.min(spec.max, Math.max(spec.min, v));
  return spec.type === "int" ? Math.round(v) : Number(v.toFixed(4));
}

/** What the user typed into a number box, read in the box's own units ("85" or "85%" for a
    percentage); null when it is no number at all. */
export function parseTyped(spec, text) {
  const cleaned = String(text).trim().replace(/−/g, "-").replace(/%|dB$/i, "").trim();
  if (cleaned === "" || !/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(cleaned)) return null;
  const n = Number(cleaned);
  if (!Number.isFinite(n)) return null;
  return spec.percent ? n / 100 : n;
}

export function formatPref(spec, value) {
  if (spec.percent) return `${Math.round(value * 100)}%`;
  if (spec.unit === "dB") return `${value.toFixed(1).replace("-", "−")} dB`;
  return String(value);
}

//==============================================================================
/** The preferences as the page knows them, with listeners. */
class PagePrefs extends Listened {
  constructor() {
    super();
    this.values = {};
    this.usage = {};
    this.profile = "";
    this.profilePath = "";
    this.loaded = false;
    this.rev = null;
    this.reading = null;
  }

  /** A preference's value, normalised, or its default before the first read. */
  get(key) {
    const spec = prefSpec(key);
    const raw = this.values[key];
    return spec ? normalisePref(spec, raw) : raw;
  }

  take(prefs) {
    if (prefs && typeof prefs === "object" && !Array.isArray(prefs)) this.values = prefs;
  }

  /** Reads prefs.json, the usage counts and the profile through the editor. */
  read() {
    if (this.reading) return this.reading;
    this.reading = hostCall("prefs").then((answer) => {
      this.reading = null;
      if (!answer || typeof answer !== "object") return false;
      this.take(answer.prefs);
      this.usage = answer.usage && typeof answer.usage === "object" ? answer.usage : {};
      this.profile = typeof answer.profile === "string" ? answer.profile.replace(/\r\n/g, "\n") : "";
      this.profilePath = typeof answer.profilePath === "string" ? answer.profilePath : "";
      this.loaded = true;
      this.notify();
      return true;
    });
    return this.reading;
  }

  /** Writes one preference (clamped to its range); resolves with the value stored. */
  async set(key, value) {
    const spec = prefSpec(key);
    const stored = spec ? normalisePref(spec, value) : value;
    this.values = { ...this.values, [key]: stored };
    this.notify();
    const answer = await hostCall("setPref", { key, value: stored });
    if (answer && typeof answer === "object" && !Array.isArray(answer)) {
      this.take(answer);
      this.notify();
    }
    // The profile is rebuilt after every change; read it again for Settings > Privacy.
    this.read();
    return stored;
  }

  /** Follows the editor's pushes: a new preferences revision means someone wrote prefs.json. */
  follow(store) {
    store.subscribe((state) => {
      if (typeof state.prefsRev !== "number" || state.prefsRev === this.rev) return;
      const first = this.rev === null;
      this.rev = state.prefsRev;
      if (!first || !this.loaded) this.read();
    });
  }
}

export const pagePrefs = new PagePrefs();

//==============================================================================
/** The page's own preferences as attributes of the page, which the style sheets follow. */
export function applyPagePrefs(app, prefs = pagePrefs) {
  const flag = (name, on) => { if (app.dataset[name] !== String(on)) app.dataset[name] = String(on); };
  flag("reduceMotion", prefs.get("reduceMotion"));
  flag("lowCpu", prefs.get("lowCpu"));
  flag("covers", prefs.get("presetCovers"));
}

/** In low-CPU mode the page takes the editor's pushes at most every lowCpuIntervalMs, merged
    into one: parameters accumulate, every other key is the newest. Otherwise each push goes
    straight through. */
export const lowCpuIntervalMs = 200;

export class PushPacer {
  constructor(deliver, isLow) {
    this.deliver = deliver;
    this.isLow = isLow;
    this.pending = null;
    this.timer = null;
    this.last = -Infinity;
  }

  take(push) {
    if (!push || typeof push !== "object") return;
    if (!this.isLow() && !this.pending) {
      this.last = performance.now();
      this.deliver(push);
      return;
    }
    if (!this.pending) this.pending = { ...push, params: { ...(push.params || {}) } };
    else {
      const params = Object.assign(this.pending.params, push.params || {});
      // Keys a push carries only while they mean something leave with the push that drops them.
      this.pending = { ...push, params };
    }
    if (this.timer === null) {
      const wait = Math.max(0, lowCpuIntervalMs - (performance.now() - this.last));
      this.timer = setTimeout(() => this.flush(), wait);
    }
  }

  flush() {
    this.timer = null;
    const push = this.pending;
    this.pending = null;
    if (!push) return;
    this.last = performance.now();
    this.deliver(push);
  }
}

//==============================================================================
/** Settings: a dialog over the page, one section at a time. */
export class SettingsDialog {
  constructor(app, store) {
    this.app = app;
    this.store = store;
    this.controls = new Map();
    this.section = "sound";
    this.messages = new Map();

    this.openButton = el("button.button.settings-open", { id: "settings-open",
      type: "button", "aria-haspopup": "dialog", "data-hint": "Preferences, privacy and help",
      onclick: () => this.open(),
    }, "Settings");
    const tools = app.querySelector(".topbar__tools");
    const status = app.querySelector("#status");
    if (tools) tools.insertBefore(this.openButton, status && status.parentNode === tools ? status : null);

    this.nav = el("nav.settings__nav", { "aria-label": "Settings sections" });
    this.body = el("div.settings__body");
    this.closeButton = el("button.settings__close", { type: "button", "aria-label": "Close settings", onclick: () => this.close() }, "×");
    this.dialog = el("div.settings", { id: "settings", role: "dialog", "aria-modal": "true", "aria-labelledby": "settings-title", hidden: true },
      el("div.settings__sheet", {},
        el("header.settings__header", {}, el("h2.settings__title", { id: "settings-title", text: "Settings" }), this.closeButton),
        el("div.settings__main", {}, this.nav, this.body)));
    this.dialog.addEventListener("pointerdown", (e) => { if (e.target === this.dialog) this.close(); });
    this.dialog.addEventListener("keydown", (e) => {
      if (e.key === "Escape") { e.preventDefault(); this.close(); }
      if (e.key === "Tab") this.keepFocusInside(e);
    });
    app.append(this.dialog);

    this.navButtons = new Map();
    for (const [id, title] of sections) {
      const button = el("button.settings__tab", {
        type: "button", dataset: { section: id }, "aria-current": id === this.section ? "true" : "false",
        onclick: () => this.show(id),
      }, title);
      this.navButtons.set(id, button);
      this.nav.append(button);
    }
    this.pages = new Map();
    for (const [id, title] of sections) {
      const page = el("section.settings__page", { dataset: { section: id }, "aria-label": title, hidden: id !== this.section });
      page.append(el("h3.settings__page-title", { text: title }));
      this.pages.set(id, page);
      this.body.append(page);
    }
    for (const spec of prefTable) this.pages.get(spec.section).append(this.makeControl(spec));
    this.buildInterfaceExtras();
    this.buildPrivacy();
    this.buildHelp();

    pagePrefs.subscribe(() => this.render());
    store.subscribe((state) => this.renderState(state));    this.render();
    this.renderState(store.state);
  }

  //============================================================================
  open(section) {
    if (section) this.show(section);
    this.dialog.hidden = false;
    this.returnFocus = document.activeElement;
    pagePrefs.read();
    this.closeButton.focus();
  }

  close() {
    if (this.dialog.hidden) return;
    this.dialog.hidden = true;
    if (this.returnFocus && this.returnFocus.focus) this.returnFocus.focus();
  }

  show(section) {
    this.section = section;
    for (const [id, page] of this.pages) page.hidden = id !== section;
    for (const [id, button] of this.navButtons) button.setAttribute("aria-current", id === section ? "true" : "false");
  }

  keepFocusInside(e) {
    const focusable = Array.from(this.dialog.querySelectorAll("button, input, select, textarea, [tabindex]"))
      .filter((n) => !n.disabled && n.offsetParent !== null);
    if (!focusable.length) return;
    const first = focusable[0], last = focusable[focusable.length - 1];
    if (e.shiftKey && document.activeElement === first) { e.preventDefault(); last.focus(); }
    else if (!e.shiftKey && document.activeElement === last) { e.preventDefault(); first.focus(); }
  }

  //============================================================================
  row(spec, control, extra) {
    const message = el("span.settings__message", { role: "status", "aria-live": "polite" });
    this.messages.set(spec.key, message);
    return el("div.settings__row", { dataset: { pref: spec.key }, "data-hint": spec.hint },
      el("div.settings__text", {},
        el("label.settings__label", { for: `pref-${spec.key}`, text: spec.label }),
        el("span.settings__hint", { text: spec.hint }), message),
      el("div.settings__control", {}, control, extra || null));
  }

  makeControl(spec) {
    const id = `pref-${spec.key}`;
    if (spec.type === "bool") {
      const button = el("button.switch-button", { type: "button", role: "switch", id, "aria-checked": "false",
        onclick: () => pagePrefs.set(spec.key, button.getAttribute("aria-checked") !== "true") },
      el("span.switch-button__thumb", { "aria-hidden": "true" }));
      this.controls.set(spec.key, { spec, node: button, render: (v) => button.setAttribute("aria-checked", v ? "true" : "false") });
      return this.row(spec, button);
    }
    if (spec.type === "choice") {
      const select = el("select.settings__select", { id, onchange: () => pagePrefs.set(spec.key, select.value) },
        spec.choices.map(([value, text]) => el("option", { value, text })));
      this.controls.set(spec.key, { spec, node: select, render: (v) => { if (select.value !== v) select.value = v; } });
      return this.row(spec, select);
    }
    if (spec.type === "folders") return this.makeFolders(spec);

    // Numbers: a slider for the range and a box that takes typed values, clamped to the range.
    const scale = spec.percent ? 100 : 1;
    const slider = el("input.settings__slider", {
      type: "range", min: spec.min * scale, max: spec.max * scale, step: spec.step * scale, "aria-label": spec.label, tabindex: "-1",
    });
    const box = el("input.settings__number", { id, type: "text", inputmode: "decimal", spellcheck: "false", autocomplete: "off" });
    const commit = (value, typed) => {
      const clamped = clampToSpec(spec, value);
      const message = this.messages.get(spec.key);
      setText(message, typed !== null && (value < spec.min || value > spec.max) ? `Kept within ${formatPref(spec, spec.min)} to ${formatPref(spec, spec.max)}.` : "");
      box.value = formatPref(spec, clamped);
      slider.value = String(clamped * scale);
      if (clamped !== pagePrefs.get(spec.key) || typed !== null) pagePrefs.set(spec.key, clamped);
    };
    slider.addEventListener("change", () => commit(Number(slider.value) / scale, null));
    slider.addEventListener("input", () => { box.value = formatPref(spec, clampToSpec(spec, Number(slider.value) / scale)); });
    box.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); box.blur(); } });
    box.addEventListener("change", () => {
      const typed = parseTyped(spec, box.value);
      if (typed === null) {
        setText(this.messages.get(spec.key), "Type a number.");
        box.value = formatPref(spec, pagePrefs.get(spec.key));
        return;
      }
      commit(typed, typed);
    });
    this.controls.set(spec.key, { spec, node: box, render: (v) => {
      if (document.activeElement !== box) box.value = formatPref(spec, v);
      if (document.activeElement !== slider) slider.value = String(v * scale);
    } });
    return this.row(spec, box, slider);
  }

  makeFolders(spec) {
    const list = el("ul.settings__folders", { "aria-label": spec.label });
    const input = el("input.settings__folder-input", { id: `pref-${spec.key}`, type: "text", spellcheck: "false",
      placeholder: "/Library/Audio/Plug-Ins/VST3", maxlength: String(maxFolderLength) });
    const add = el("button.button", { type: "button", onclick: () => {
      const folder = input.value.trim();
      const message = this.messages.get(spec.key);
      const folders = pagePrefs.get(spec.key);
      if (!folder) return setText(message, "Type a folder path.");
      if (folders.includes(folder)) return setText(message, "That folder is already listed.");
      if (folders.length >= maxFolders) return setText(message, `At most ${maxFolders} folders.`);
      setText(message, "");
      input.value = "";
      pagePrefs.set(spec.key, folders.concat([folder]));
    } }, "Add");
    input.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); add.click(); } });
    this.controls.set(spec.key, { spec, node: list, render: (folders) => {
      const signature = JSON.stringify(folders);
      if (list.dataset.signature === signature) return;
      list.dataset.signature = signature;
      list.replaceChildren(...folders.map((folder) => el("li.settings__folder", {},
        el("span.settings__folder-path", { text: folder, title: folder }),
        el("button.settings__folder-remove", { type: "button", "aria-label": `Remove ${folder}`,
          onclick: () => pagePrefs.set(spec.key, pagePrefs.get(spec.key).filter((f) => f !== folder)) }, "Remove"))));
      if (!folders.length) list.append(el("li.settings__folder.settings__folder--none", { text: "No extra folders." }));
    } });
    const row = this.row(spec, el("div.settings__folder-add", {}, input, add));
    row.classList.add("settings__row--wide");
    row.append(list);
    return row;
  }

  /** Simple mode and hints live in the credential store and arrive with every push. */
  buildInterfaceExtras() {
    const page = this.pages.get("interface");
    this.simple = el("button.switch-button", { type: "button", role: "switch", id: "pref-simpleMode", "aria-checked": "false",
      onclick: () => sendAction("setUiMode", { mode: this.simple.getAttribute("aria-checked") === "true" ? "normal" : "simple" }) },
    el("span.switch-button__thumb", { "aria-hidden": "true" }));
    this.hints = el("button.switch-button", { type: "button", role: "switch", id: "pref-hints", "aria-checked": "false",
      onclick: () => sendAction("setHints", { enabled: this.hints.getAttribute("aria-checked") !== "true" }) },
    el("span.switch-button__thumb", { "aria-hidden": "true" }));
    page.insertBefore(this.row({ key: "simpleMode", label: "Simple mode", hint: "Each unit shows only its main controls" }, this.simple),
      page.children[1] || null);
    page.insertBefore(this.row({ key: "hints", label: "Hints", hint: "Explain what the pointer is on in the line at the bottom" }, this.hints),
      page.children[2] || null);
  }

  buildPrivacy() {
    const page = this.pages.get("privacy");
    this.profileText = el("pre.settings__profile", { tabindex: "0", "aria-label": "Your profile" });
    this.profilePath = el("span.settings__path");
    this.privacyMessage = el("span.settings__message", { role: "status", "aria-live": "polite" });
    this.resetButton = el("button.button.button--danger", { type: "button", onclick: () => this.resetProfile() }, "Reset profile");
    this.revealButton = el("button.button", { type: "button", onclick: () => this.revealProfile() }, "Show file");
    page.append(
      el("div.settings__profile-head", {},
        el("h4.settings__subtitle", { text: "Your profile" }),
        el("p.settings__note", { text: "Kept on this computer only. Built from what you say and how you use KIV Zuri." })),
      this.profileText,
      el("div.settings__actions", {}, this.resetButton, this.revealButton, this.privacyMessage),
      this.profilePath);
  }

  buildHelp() {
    const page = this.pages.get("help");
    this.linkMessage = el("span.settings__message", { role: "status", "aria-live": "polite" });
    page.append(el("ul.settings__links", {}, helpLinks.map(([text, url]) =>
      el("li", {}, el("button.settings__link", { type: "button", dataset: { url }, onclick: () => this.openLink(url) }, text)))),
    this.linkMessage);
  }

  async openLink(url) {
    setText(this.linkMessage, "");
    const opened = await hostCall("openUrl", { url });
    setText(this.linkMessage, opened === true ? "Opened in your browser." : "That page could not be opened.");
  }

  async resetProfile() {
    if (this.resetButton.dataset.confirm !== "true") {
      this.resetButton.dataset.confirm = "true";
      setText(this.resetButton, "Reset: are you sure?");
      setText(this.privacyMessage, "This forgets everything Zuri learned about you.");
      return;
    }
    delete this.resetButton.dataset.confirm;
    setText(this.resetButton, "Reset profile");
    const profile = await hostCall("resetProfile");
    if (typeof profile === "string") {
      pagePrefs.profile = profile.replace(/\r\n/g, "\n");
      setText(this.privacyMessage, "Profile reset.");
      this.render();
    } else {
      setText(this.privacyMessage, "The profile could not be reset.");
    }
    pagePrefs.read();
  }

  async revealProfile() {
    const shown = await hostCall("revealProfile");
    setText(this.privacyMessage, shown === true ? "Shown in your file browser." : "The file could not be shown.");
  }

  //============================================================================
  render() {
    for (const [key, control] of this.controls) control.render(pagePrefs.get(key));
    setText(this.profileText, pagePrefs.profile || "No profile yet.");
    setText(this.profilePath, pagePrefs.profilePath);
  }

  renderState(state) {
    const simple = state.uiMode === "simple";
    if (this.simple.getAttribute("aria-checked") !== String(simple)) this.simple.setAttribute("aria-checked", String(simple));
    const hints = state.hintsEnabled !== false;
    if (this.hints.getAttribute("aria-checked") !== String(hints)) this.hints.setAttribute("aria-checked", String(hints));
  }
}
