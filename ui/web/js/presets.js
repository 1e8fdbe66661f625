// Presets: the preset bar in the top bar (the loaded preset, live or mixing, reset and the loaded
// chain's report), the browser of the basic and catalogue presets with the user's own presets,
// the loading overlay, the replace banner for unsaved changes and the undo toast after a switch.
//
// The browser's rows come from data/presets.json, which the build writes from the editor's own
// preset tables. A load from the page carries a token of its own ("p1", "u1"); a load the
// assistant starts arrives as "kivPresetLoading" {active true, token "h1"}: the page draws its
// overlay first and then answers "presetOverlayReady" with the token, so the editor loads while
// the overlay covers the rack. Either load ends with "kivPresetLoading" {active false}.

import { hostCall, onNativeEvent, sendAction } from "../kit/bridge.js";
import { el, setHidden, setText, toggleClass } from "./dom.js";
import { pagePrefs } from "./settings.js";
import { UserPresetsPanel, coverUrl, userPresetEntries } from "./userpresets.js";

/** How long the overlay waits for the end of a load before it gives up. */
export const loadDeadlineMs = 30000;
/** How long the undo toast stays after a switch, unless the pointer or focus is on it. */
export const toastMs = 10000;

//==============================================================================
/** The browser's rows as the build wrote them; none when the sheet cannot be read. */
export async function loadPresetSheet() {
  try {
    const response = await fetch("data/presets.json");
    if (!response.ok) return new PresetCatalog([]);
    const raw = await response.json();
    return new PresetCatalog(Array.isArray(raw && raw.presets) ? raw.presets : []);
  } catch (error) {
    console.error(error);
    return new PresetCatalog([]);
  }
}

/** Lower case, without accents, dashes and punctuation as blanks. */
export function foldForSearch(text) {
  return String(text || "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase()
    .replace(/[^a-z0-9&]+/g, " ").trim();
}

export class PresetCatalog {
  constructor(rows) {
    this.rows = [];
    this.byId = new Map();
    for (const row of rows) {
      if (!Array.isArray(row) || typeof row[0] !== "string" || !row[0]) continue;
      const [id, name, section, parentId] = row;
      const entry = { id, name: typeof name === "string" && name ? name : id, section: typeof section === "string" && section ? section : "Presets", parentId: typeof parentId === "string" ? parentId : "" };
      this.rows.push(entry);
      if (!this.byId.has(id)) this.byId.set(id, entry);
    }
    for (const entry of this.rows) {
      const parent = entry.parentId ? this.byId.get(entry.parentId) : null;
      entry.parentName = parent ? parent.name : "";
      entry.key = foldForSearch(`${entry.name} ${entry.parentName} ${entry.section} ${entry.id.replace(/^[a-z]+\./, "")}`);
    }
    this.sections = [];
    for (const entry of this.rows) if (!this.sections.includes(entry.section)) this.sections.push(entry.section);
  }

  /** The rows whose name, parent, section or id hold every word of the query, in one section
      or in all ("" or "all"). */
  filter(query, section = "all") {
    const words = foldForSearch(query).split(" ").filter(Boolean);
    return this.rows.filter((entry) =>
      (section === "all" || !section || entry.section === section) && words.every((w) => entry.key.includes(w)));
  }

  nameOf(id) {
    const entry = this.byId.get(id);
    return entry ? entry.name : "";
  }
}

//==============================================================================
/** The loading overlay and the tokens of the loads it waits for. */
export class PresetLoader {
  constructor(app, store) {
    this.app = app;
    this.store = store;
    this.counter = 0;
    this.active = new Map(); // token -> { name, timer, onEnd }
    this.listeners = new Set();
    this.title = el("p.preset-overlay__title");
    this.detail = el("p.preset-overlay__detail", { text: "Building the chain…" });
    this.overlay = el("div.preset-overlay", { id: "preset-overlay", hidden: true, role: "status", "aria-live": "polite" },
      el("div.preset-overlay__card", {}, el("span.preset-overlay__spinner", { "aria-hidden": "true" }), this.title, this.detail));
    app.append(this.overlay);
    onNativeEvent("kivPresetLoading", (event) => this.onLoading(event));
  }

  /** Calls fn({ token, ok, plugins, kind }) after every load that ends. */
  onEnd(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  /** Loads a basic or catalogue preset under the overlay. */
  loadPreset(id, display) {
    const token = `p${++this.counter}`;
    this.begin(token, display, "preset");
    this.afterPaint(() => sendAction("preset", { id, display: display || "", loadToken: token }));
    return token;
  }

  /** Loads one of the user's presets under the overlay. */
  loadUserPreset(id, display) {
    const token = `u${++this.counter}`;
    this.begin(token, display, "user");
    this.afterPaint(() => sendAction("loadUserPreset", { id, loadToken: token }));
    return token;
  }

  begin(token, name, kind) {
    const entry = this.active.get(token) || {};
    clearTimeout(entry.timer);
    entry.kind = kind;
    entry.name = name || "";
    entry.timer = setTimeout(() => this.end(token, false, 0, "The preset took too long to load."), loadDeadlineMs);
    this.active.set(token, entry);
    setText(this.title, entry.name ? `Loading ${entry.name}…` : "Loading preset…");
    setText(this.detail, "Building the chain…");
    this.overlay.hidden = false;
    this.app.dataset.presetLoading = "true";
  }

  /** Runs fn once the overlay is on screen: after the next frame has been drawn. */
  afterPaint(fn) {
    requestAnimationFrame(() => requestAnimationFrame(fn));
  }

  onLoading(event) {
    if (!event || typeof event !== "object" || typeof event.token !== "string" || !event.token) return;
    const token = event.token;
    if (event.active === true) {
      if (this.active.has(token)) return;
      this.begin(token, "", "assistant");
      this.afterPaint(() => { if (this.active.has(token)) hostCall("presetOverlayReady", { token }); });
      return;
    }
    if (this.active.has(token))
      this.end(token, event.ok === true, Number.isFinite(event.plugins) ? event.plugins : 0, event.ok === true ? "" : "Could not load this preset.");
  }

  end(token, ok, plugins, message) {
    const entry = this.active.get(token);
    if (!entry) return;
    clearTimeout(entry.timer);
    this.active.delete(token);
    if (this.active.size === 0) {
      this.overlay.hidden = true;
      delete this.app.dataset.presetLoading;
    }
    for (const fn of this.listeners) {
      try { fn({ token, ok, plugins, kind: entry.kind, name: entry.name, message }); } catch (error) { console.error(error); }
    }
  }
}

//==============================================================================
/** A short message at the bottom of the page, with an optional action. */
class Toast {
  constructor(app) {
    this.text = el("span.preset-toast__text");
    this.button = el("button.preset-toast__action", { type: "button", hidden: true });
    this.close = el("button.preset-toast__close", { type: "button", "aria-label": "Dismiss", onclick: () => this.hide() }, "×");
    this.node = el("div.preset-toast", { id: "preset-toast", hidden: true, role: "status", "aria-live": "polite" }, this.text, this.button, this.close);
    this.node.addEventListener("pointerenter", () => this.hold(true));
    this.node.addEventListener("pointerleave", () => this.hold(false));
    this.node.addEventListener("focusin", () => this.hold(true));
    this.node.addEventListener("focusout", () => this.hold(false));
    app.append(this.node);
    this.timer = null;
    this.held = false;
  }

  show(text, action, onAction) {
    setText(this.text, text);
    this.button.hidden = !action;
    if (action) setText(this.button, action);
    this.button.onclick = onAction || null;
    this.node.hidden = false;
    this.node.dataset.kind = action ? "action" : "plain";
    this.arm();
  }

  arm() {
    clearTimeout(this.timer);
    if (!this.held) this.timer = setTimeout(() => this.hide(), toastMs);
  }

  hold(on) {
    this.held = on;
    if (on) clearTimeout(this.timer);
    else if (!this.node.hidden) this.arm();
  }

  hide() {
    clearTimeout(this.timer);
    this.node.hidden = true;
  }
}

//==============================================================================
/** Where a variant shows its parent; other rows show their section. */
function rowMeta(entry) {
  if (entry.parentName) return `${entry.section.replace(/s$/, "")} · ${entry.parentName}`;
  return entry.section;
}

/** The drawer: the catalogue browser with search and section filters, and "Your presets". */
class PresetDrawer {
  constructor(app, store, catalog, loader) {
    this.app = app;
    this.store = store;
    this.catalog = catalog;
    this.loader = loader;
    this.query = "";
    this.section = "all";
    this.tab = "catalogue";

    this.search = el("input.preset-browser__search", { id: "preset-search",
      type: "search", placeholder: "Search presets, artists, styles", spellcheck: "false", autocomplete: "off", "aria-label": "Search presets",
    });
    this.search.addEventListener("input", () => { this.query = this.search.value; this.renderList(); });
    this.search.addEventListener("keydown", (e) => {
      if (e.key === "ArrowDown") { e.preventDefault(); this.focusRow(0); }
      if (e.key === "Enter") { e.preventDefault(); const first = this.visibleRows()[0]; if (first) first.click(); }
    });
    this.filters = el("div.preset-browser__filters", { id: "preset-filters", role: "radiogroup", "aria-label": "Sections" });
    this.chips = new Map();
    for (const section of ["all"].concat(catalog.sections)) {
      const chip = el("button.chip", { type: "button", role: "radio", dataset: { section }, "aria-checked": section === "all" ? "true" : "false",
        onclick: () => { this.section = section; this.renderList(); } },
      el("span.chip__label", { text: section === "all" ? "All" : section }), el("span.chip__count"));
      this.chips.set(section, chip);
      this.filters.append(chip);
    }
    this.count = el("span.preset-browser__count", { id: "preset-count", role: "status", "aria-live": "polite" });
    this.list = el("ul.preset-browser__list", { id: "preset-list", "aria-label": "Presets" });
    this.list.addEventListener("keydown", (e) => this.moveFocus(e));
    this.empty = el("p.preset-browser__empty", { text: "No preset matches. Try fewer words or another section.", hidden: true });
    this.rows = catalog.rows.map((entry) => {
      const node = el("li.preset-row", { dataset: { id: entry.id, section: entry.section } },
        el("button.preset-row__button", { type: "button", onclick: () => this.pick(entry) },
          el("span.preset-row__name", { text: entry.name }),
          el("span.preset-row__meta", { text: rowMeta(entry) })));
      this.list.append(node);
      return { entry, node };
    });

    this.cataloguePane = el("div.preset-browser", { id: "preset-browser" },
      el("div.preset-browser__top", {}, this.search, this.count), this.filters, this.list, this.empty);
    this.userPane = el("div.user-presets", { id: "user-presets-pane", hidden: true });
    this.userPresets = new UserPresetsPanel(this.userPane, store, (id, display) => this.pickUser(id, display));

    this.tabs = new Map();
    const tabBar = el("div.drawer__tabs", { role: "tablist", "aria-label": "Preset lists" });
    for (const [id, text] of [["catalogue", "Presets"], ["user", "Your presets"]]) {
      const tab = el("button.drawer__tab", { type: "button", role: "tab", dataset: { tab: id }, "aria-selected": id === this.tab ? "true" : "false",
        onclick: () => this.showTab(id) }, text);
      this.tabs.set(id, tab);
      tabBar.append(tab);
    }
    this.closeButton = el("button.drawer__close", { type: "button", "aria-label": "Close presets", onclick: () => this.close() }, "×");
    this.node = el("div.preset-drawer", { id: "preset-drawer", role: "dialog", "aria-label": "Presets", hidden: true },
      el("header.drawer__header", {}, tabBar, this.closeButton), this.cataloguePane, this.userPane);
    document.addEventListener("keydown", (e) => {
      if (e.key !== "Escape" || this.node.hidden || e.defaultPrevented) return;
      const settings = document.getElementById("settings");
      if (settings && !settings.hidden) return;
      e.preventDefault();
      this.close();
    });
    app.append(this.node);
    document.addEventListener("pointerdown", (e) => {
      if (this.node.hidden || this.node.contains(e.target) || (this.opener && this.opener.contains(e.target))) return;
      if (e.target instanceof Element && e.target.closest(".preset-overlay, .preset-toast, .preset-banner")) return;
      this.close();
    });
    this.renderList();
  }

  get isOpen() { return !this.node.hidden; }

  open(tab) {
    if (tab) this.showTab(tab);
    this.node.hidden = false;
    if (this.opener) this.opener.setAttribute("aria-expanded", "true");
    this.markCurrent(this.store.state);
    (this.tab === "catalogue" ? this.search : this.userPresets.nameInput).focus();
  }

  close() {
    if (this.node.hidden) return;
    this.node.hidden = true;
    if (this.opener) {
      this.opener.setAttribute("aria-expanded", "false");
      if (this.node.contains(document.activeElement) || document.activeElement === document.body) this.opener.focus();
    }
  }

  showTab(id) {
    this.tab = id;
    this.cataloguePane.hidden = id !== "catalogue";
    this.userPane.hidden = id !== "user";
    for (const [key, tab] of this.tabs) tab.setAttribute("aria-selected", key === id ? "true" : "false");
    if (id === "user") sendAction("refreshUserPresets");
  }

  pick(entry) {
    this.afterPick();
    this.loader.loadPreset(entry.id, entry.name);
  }

  pickUser(id, display) {
    this.afterPick();
    this.loader.loadUserPreset(id, display);
  }

  afterPick() {
    if (pagePrefs.get("presetLoad") !== "drawer") this.close();
  }

  visibleRows() {
    return Array.from(this.list.querySelectorAll(".preset-row:not([hidden]) .preset-row__button"));
  }

  focusRow(index) {
    const rows = this.visibleRows();
    if (rows.length) rows[Math.max(0, Math.min(rows.length - 1, index))].focus();
  }

  moveFocus(e) {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const rows = this.visibleRows();
    const at = rows.indexOf(document.activeElement);
    if (at < 0) return;
    e.preventDefault();
    if (e.key === "ArrowUp" && at === 0) this.search.focus();
    else this.focusRow(at + (e.key === "ArrowDown" ? 1 : -1));
  }

  renderList() {
    const shown = new Set(this.catalog.filter(this.query, this.section).map((e) => e.id));
    for (const { entry, node } of this.rows) node.hidden = !shown.has(entry.id);
    const matching = this.catalog.filter(this.query, "all");
    for (const [section, chip] of this.chips) {
      chip.setAttribute("aria-checked", section === this.section ? "true" : "false");
      setText(chip.querySelector(".chip__count"), String(section === "all" ? matching.length : matching.filter((e) => e.section === section).length));
    }
    setText(this.count, `${shown.size} of ${this.catalog.rows.length}`);
    this.empty.hidden = shown.size > 0;
  }

  markCurrent(state) {
    const id = typeof state.presetId === "string" ? state.presetId : "";
    if (id === this.currentId) return;
    this.currentId = id;
    for (const { entry, node } of this.rows) toggleClass(node, "is-current", entry.id === id);
  }
}

//==============================================================================
/** The replace banner: a load waits for the user's answer about unsaved changes. */
class ReplaceBanner {
  constructor(app, catalog) {
    this.catalog = catalog;
    this.text = el("span.preset-banner__text");
    this.replace = el("button.button.button--accent", { type: "button", onclick: () => sendAction("confirmPresetReplace") }, "Replace");
    this.keep = el("button.button", { type: "button", onclick: () => sendAction("keepPreset") }, "Keep my changes");
    this.node = el("div.preset-banner", { id: "preset-banner", role: "alertdialog", "aria-label": "Unsaved changes", hidden: true },
      this.text, this.replace, this.keep);
    app.append(this.node);
  }

  render(state) {
    const id = typeof state.pendingPresetReplace === "string" ? state.pendingPresetReplace : "";
    setHidden(this.node, !id);
    if (!id) return;
    const name = this.catalog.nameOf(id) || id.replace(/^[a-z]+\./, "").replace(/[_-]+/g, " ");
    setText(this.text, `You have unsaved changes. Replace them with ${name}?`);
    setText(this.replace, `Load ${name}`);
  }
}

//==============================================================================
/** The chain report of the last load: how close the rebuilt chain is, what is missing, notes. */
class ChainReport {
  constructor(bar) {
    this.chip = el("button.preset-report__chip", { id: "preset-report-chip", type: "button", hidden: true, "aria-haspopup": "dialog", "aria-expanded": "false",
      "data-hint": "How closely the loaded chain matches the preset, and what is missing", onclick: () => this.toggle() });
    this.title = el("h3.preset-report__title");
    this.message = el("p.preset-report__message");
    this.closeness = el("p.preset-report__closeness");
    this.missing = el("ul.preset-report__missing", { "aria-label": "Missing plug-ins" });
    this.notes = el("ul.preset-report__notes", { "aria-label": "Notes" });
    this.popover = el("div.preset-report", { id: "preset-report", role: "dialog", "aria-label": "Chain report", hidden: true },
      this.title, this.closeness, this.message,
      el("h4.preset-report__subtitle.preset-report__missing-title", { text: "Not installed" }), this.missing,
      el("h4.preset-report__subtitle.preset-report__notes-title", { text: "Notes" }), this.notes);
    this.popover.addEventListener("keydown", (e) => { if (e.key === "Escape") { e.preventDefault(); this.toggle(false); this.chip.focus(); } });
    bar.append(this.chip, this.popover);
    document.addEventListener("pointerdown", (e) => {
      if (!this.popover.hidden && !this.popover.contains(e.target) && !this.chip.contains(e.target)) this.toggle(false);
    });
  }

  toggle(open = this.popover.hidden) {
    this.popover.hidden = !open;
    this.chip.setAttribute("aria-expanded", open ? "true" : "false");
  }

  render(state) {
    const chain = state.presetChain && typeof state.presetChain === "object" && !Array.isArray(state.presetChain) ? state.presetChain : null;
    const signature = JSON.stringify(chain);
    if (signature === this.signature) return;
    this.signature = signature;
    const text = (v) => (typeof v === "string" ? v : "");
    const list = (v) => (Array.isArray(v) ? v : []);
    const closeness = chain && Number.isFinite(chain.closeness) ? Math.max(0, Math.min(100, Math.round(chain.closeness))) : null;
    const missing = chain ? list(chain.missing).filter((m) => m && typeof m === "object" && text(m.plugin)) : [];
    const notes = chain ? list(chain.notes).map(text).filter(Boolean) : [];
    const message = chain ? text(chain.message) : "";
    this.chip.hidden = !chain || (closeness === null && !missing.length && !notes.length && !message);
    if (this.chip.hidden) { this.toggle(false); return; }

    setText(this.chip, closeness !== null ? `Match ${closeness}%` : missing.length ? `${missing.length} missing` : "Chain notes");
    toggleClass(this.chip, "is-partial", closeness !== null && closeness < 100 || missing.length > 0);
    setText(this.title, text(chain.name) || "Loaded chain");
    setText(this.closeness, closeness !== null ? `The rebuilt chain matches the preset's by ${closeness}%.` : "");
    this.closeness.hidden = closeness === null;
    setText(this.message, message);
    this.message.hidden = !message;
    this.missing.replaceChildren(...missing.map((m) => el("li", {},
      el("span.preset-report__plugin", { text: text(m.plugin) }), text(m.maker) ? el("span.preset-report__maker", { text: text(m.maker) }) : null)));
    this.popover.querySelector(".preset-report__missing-title").hidden = !missing.length;
    this.missing.hidden = !missing.length;
    this.notes.replaceChildren(...notes.map((n) => el("li", { text: n })));
    this.popover.querySelector(".preset-report__notes-title").hidden = !notes.length;
    this.notes.hidden = !notes.length;
  }
}

//==============================================================================
/** The preset bar and everything it opens. */
export class PresetBar {
  constructor(app, store, sheet, catalog) {
    this.app = app;
    this.store = store;
    this.sheet = sheet;
    this.catalog = catalog;
    this.bar = app.querySelector("#preset-bar");
    this.loader = new PresetLoader(app, store);
    this.drawer = new PresetDrawer(app, store, catalog, this.loader);
    this.toast = new Toast(app);
    this.banner = new ReplaceBanner(app, catalog);

    this.cover = el("span.preset-bar__cover", { id: "preset-cover", "aria-hidden": "true" });
    this.browse = el("button.preset-bar__browse", { id: "preset-browse",
      type: "button", "aria-haspopup": "dialog", "aria-expanded": "false", "aria-controls": "preset-drawer",
      "data-hint": "Browse the presets and your own presets", onclick: () => (this.drawer.isOpen ? this.drawer.close() : this.drawer.open()),
    });
    this.drawer.opener = this.browse;
    // The label and name the top bar fills stay where they are; the browse button wraps them.
    const label = this.bar.querySelector(".preset-bar__label");
    const name = this.bar.querySelector("#preset-name");
    this.browse.append(this.cover, el("span.preset-bar__names", {}, label, name), el("span.preset-bar__caret", { "aria-hidden": "true" }));
    this.bar.prepend(this.browse);
    this.report = new ChainReport(this.bar);
    this.bar.append(el("span.preset-bar__spacer"));

    this.modes = new Map();
    const modes = el("div.segmented.preset-bar__mode", { id: "processing-mode", role: "radiogroup", "aria-label": "Processing mode" });
    for (const [mode, text, hint] of [["live", "Live", "Live: the lowest latency, for recording"], ["mixing", "Mixing", "Mixing: the full-quality chain, for the mix"]]) {
      const button = el("button", { type: "button", role: "radio", dataset: { mode }, "aria-checked": "false", "data-hint": hint,
        onclick: () => sendAction("setProcessingMode", { mode }) }, text);
      this.modes.set(mode, button);
      modes.append(button);
    }
    this.resetButton = el("button.button.button--quiet", { id: "preset-reset", type: "button", "data-hint": "Put every unit back to its default settings",
      onclick: () => this.askReset() }, "Reset");
    this.resetButton.addEventListener("blur", () => this.cancelReset());
    this.bar.append(modes, this.resetButton);

    this.loader.onEnd((result) => this.afterLoad(result));
    onNativeEvent("kivPresetSwitch", (event) => this.onSwitch(event));
    this.openUnitBefore = null;
    store.subscribe((state) => this.render(state));
    pagePrefs.subscribe(() => this.render(this.store.state));
    this.render(store.state);
    this.drawer.userPresets.render(store.state);
  }

  askReset() {
    if (this.resetButton.dataset.confirm === "true") {
      this.cancelReset();
      sendAction("resetPreset");
      this.toast.show("The rack is back to its defaults.");
      return;
    }
    this.resetButton.dataset.confirm = "true";
    setText(this.resetButton, "Reset the rack?");
  }

  cancelReset() {
    if (this.resetButton.dataset.confirm !== "true") return;
    delete this.resetButton.dataset.confirm;
    setText(this.resetButton, "Reset");
  }

  /** The unit that was open before a load, for the "keep" preference. */
  rememberOpenUnit() {
    const s = this.store.state.selectedEffect;
    this.openUnitBefore = typeof s === "string" && s ? s : null;
  }

  afterLoad({ ok, plugins, message, name, kind }) {
    if (!ok) {
      this.toast.show(message || "Could not load this preset.");
      return;
    }
    // The editor counts the catalogue presets the page loads; the user's own it learns from here.
    if (kind === "user" && name) hostCall("usage", { kind: "preset", value: name });
    if (plugins > 0) this.toast.show(`${name || "The preset"} loaded with ${plugins} hosted plug-in${plugins === 1 ? "" : "s"}.`);
    const after = pagePrefs.get("presetLoad");
    if (after === "drawer") {
      if (!this.drawer.isOpen) this.drawer.open();
      return;
    }
    let key = null;
    if (after === "keep") key = this.openUnitBefore;
    else {
      const first = this.app.querySelector(".chain__tiles .tile--on[data-key]") || this.app.querySelector(".chain__tiles .tile[data-key]");
      key = first ? first.dataset.key : null;
    }
    if (key && key !== this.store.state.selectedEffect)
      sendAction("activeEffect", { effect: key, name: this.sheet ? this.sheet.unitNames(key).longName : key });
  }

  onSwitch(event) {
    if (!event || typeof event !== "object" || !Number.isInteger(event.token)) return;
    const token = event.token;
    const id = typeof event.id === "string" ? event.id : "";
    const label = (typeof event.label === "string" && event.label) || this.catalog.nameOf(id) || "the new preset";
    const undo = () => {
      sendAction("restorePresetSnap", { token, which: "before" });
      this.toast.show(`Back to what you had before ${label}.`, "Redo", () => {
        sendAction("restorePresetSnap", { token, which: "after" });
        this.toast.show(`Switched to ${label} again.`, "Undo", undo);
      });
    };
    this.toast.show(`Switched to ${label}.`, "Undo", undo);
  }

  render(state) {
    const mode = state.processingMode === "mixing" ? "mixing" : "live";
    for (const [key, button] of this.modes) {
      const on = key === mode;
      if (button.getAttribute("aria-checked") !== String(on)) button.setAttribute("aria-checked", String(on));
      toggleClass(button, "is-on", on);
    }
    this.banner.render(state);
    this.report.render(state);
    this.drawer.markCurrent(state);

    const id = typeof state.presetId === "string" ? state.presetId : "";
    const user = id.startsWith("user.") ? userPresetEntries(state.userPresets).find((e) => e.id === id) : null;
    const url = user && pagePrefs.get("presetCovers") ? coverUrl(user.cover) : null;
    if (url !== this.coverShown) {
      this.coverShown = url;
      this.cover.replaceChildren(...(url ? [el("img", { src: url, alt: "" })] : []));
      toggleClass(this.cover, "has-cover", !!url);
    }
    if (!this.loader.active.size) this.rememberOpenUnit();
  }
}
