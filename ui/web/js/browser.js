// The plug-in browser: the catalogue of installed plug-ins by maker, searched as you type, the
// scan with its progress, and the problems view (plug-ins that failed, the folders searched and
// how many plug-ins each holds). A plug-in loads into a slot (swapping what is there), in place
// of a built-in unit, after one, or onto a hosted bus. Names, folders and failure reasons come
// from other makers' files and from the scanner: they are shown as text only.

import { hostCall, onNativeEvent } from "../kit/bridge.js";
import { el, setText, toggleClass } from "./dom.js";
import { hosted, slotCount, rackUnits } from "./hostedModel.js";

const scanPollMs = 400;

const text = (value) => (typeof value === "string" ? value : "");
const count = (value) => (Number.isInteger(value) && value > 0 ? value : 0);

/** The catalogue's plug-ins, flat, each with its maker. */
export function catalogPlugins(catalog) {
  const out = [];
  const makers = catalog && Array.isArray(catalog.makers) ? catalog.makers : [];
  for (const maker of makers) {
    if (!maker || !Array.isArray(maker.plugins)) continue;
    for (const p of maker.plugins) {
      if (!p || !text(p.id)) continue;
      out.push({ id: p.id, name: text(p.name) || p.id, maker: text(maker.name), format: text(p.format), category: text(p.category), version: text(p.version) });
    }
  }
  return out;
}

/** Every word of the query must appear in the name, maker, category or format. */
export function matches(plugin, query) {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const hay = `${plugin.name} ${plugin.maker} ${plugin.category} ${plugin.format}`.toLowerCase();
  return words.every((w) => hay.includes(w));
}

export class PluginBrowser {
  constructor(app, sheet, store, faces) {
    this.app = app;
    this.sheet = sheet;
    this.store = store;
    this.faces = faces;
    this.catalog = null;
    this.info = null;
    this.view = "installed";
    this.target = "";

    this.title = el("h2.browser__title", { id: "browser-title", text: "Add a plug-in" });
    this.tabs = new Map();
    const tab = (name, label) => {
      const b = el("button", { type: "button", role: "tab", onclick: () => this.show(name) }, label);
      this.tabs.set(name, b);
      return b;
    };
    this.close = el("button.browser__close", { type: "button", "aria-label": "Close the plug-in browser", onclick: () => this.hide() }, "×");
    this.status = el("span.browser__status", { role: "status", "aria-live": "polite" });
    this.bar = el("div.browser__bar");
    this.progress = el("div.browser__progress", { role: "progressbar", "aria-label": "Scan progress", "aria-valuemin": "0", "aria-valuemax": "100" }, this.bar);
    this.scanButton = el("button.button", { type: "button", "data-hint": "Look for plug-ins installed since the last scan", onclick: () => this.scan(false) }, "Scan");
    this.rescanButton = el("button.button.button--quiet", { type: "button", "data-hint": "Scan every plug-in again, the ones that failed before too", onclick: () => this.scan(true) }, "Full rescan");
    this.targetSelect = el("select.hosted__select.browser__target", { "aria-label": "Where the plug-in goes" });
    this.targetSelect.addEventListener("change", () => { this.target = this.targetSelect.value; });
    this.search = el("input.browser__search", { type: "search", placeholder: "Search plug-ins, makers, kinds", "aria-label": "Search plug-ins", spellcheck: "false" });
    this.search.addEventListener("input", () => this.renderList());
    this.list = el("ul.browser__list", { "aria-label": "Installed plug-ins" });
    this.empty = el("p.browser__empty", { hidden: true });
    this.alert = el("p.hosted__alert", { role: "alert", hidden: true });
    this.failed = el("ul.browser__failed", { "aria-label": "Plug-ins that failed" });
    this.folders = el("ul.browser__folders", { "aria-label": "Plug-in folders" });
    this.extra = el("p.browser__note");
    this.cache = el("p.browser__note");
    this.installedView = el("div.browser__view", { role: "tabpanel" }, this.search, this.list, this.empty);
    this.problemsView = el("div.browser__view", { role: "tabpanel", hidden: true },
      el("h3.browser__heading", { text: "Plug-ins that failed" }), this.failed,
      el("h3.browser__heading", { text: "Plug-in folders" }), this.folders, this.extra, this.cache);

    this.node = el("div.browser", { role: "dialog", "aria-modal": "true", "aria-labelledby": "browser-title", "data-overlay": "dialog", hidden: true },
      el("header.browser__header", {}, this.title,
        el("div.segmented", { role: "tablist", "aria-label": "Installed or problems" }, tab("installed", "Installed"), tab("problems", "Problems")),
        this.close),
      el("div.browser__scan", {}, this.progress, this.status, this.scanButton, this.rescanButton),
      el("label.browser__into", {}, el("span.hslot__label", { text: "Load" }), this.targetSelect),
      this.alert, this.installedView, this.problemsView);
    // Escape closes the browser wherever the focus is (a button that turns disabled during a
    // scan drops the focus to the page).
    document.addEventListener("keydown", (e) => {
      if (e.key === "Escape" && this.isOpen() && !e.defaultPrevented) { e.preventDefault(); this.hide(); }
    });
    app.append(this.node);

    onNativeEvent("kivHostCatalog", (catalog) => {
      this.takeCatalog(catalog);
      if (this.isOpen()) this.loadInfo();
    });
  }

  isOpen() {
    return !this.node.hidden;
  }

  /** Opens the browser for a target: { kind: "slot", slot, swap } | { kind: "bus", bus } |
      { kind: "replace" | "after", module }. */
  async open(target = {}) {
    this.returnFocus = document.activeElement;
    this.node.hidden = false;
    this.show("installed");
    this.alert.hidden = true;
    this.fillTargets(target);
    setText(this.title, target.swap ? "Swap the plug-in" : "Add a plug-in");
    window.dispatchEvent(new Event("kiv:overlays"));
    this.search.focus();
    this.renderList();
    this.takeCatalog(await hostCall("catalog"));
    await this.loadInfo();
  }

  hide() {
    if (this.node.hidden) return;
    this.node.hidden = true;
    clearTimeout(this.pollTimer);
    this.pollTimer = null;
    window.dispatchEvent(new Event("kiv:overlays"));
    if (this.returnFocus && this.returnFocus.focus) this.returnFocus.focus();
  }

  show(view) {
    this.view = view;
    for (const [name, b] of this.tabs) {
      b.setAttribute("aria-selected", name === view ? "true" : "false");
      toggleClass(b, "is-on", name === view);
    }
    this.installedView.hidden = view !== "installed";
    this.problemsView.hidden = view !== "problems";
  }

  fillTargets(target) {
    const options = [];
    for (let slot = 0; slot < slotCount; ++slot) {
      const s = hosted.slots[slot];
      options.push([`slot:${slot}`, s.empty ? `Into slot ${slot + 1} (empty)` : `Into slot ${slot + 1}, in place of ${s.name || "its plug-in"}`]);
    }
    const units = rackUnits(this.sheet, this.store.state);
    const groups = [
      ["Slots", options],
      ["In place of a built-in unit", units.map((u) => [`replace:${u.key}`, `In place of ${u.name}`])],
      ["After a built-in unit", units.map((u) => [`after:${u.key}`, `After ${u.name}`])],
      ["Onto a bus", hosted.buses.map((b) => [`bus:${b.bus}`, `Onto ${b.name}`])],
    ];
    this.targetSelect.replaceChildren(...groups.filter(([, list]) => list.length).map(([label, list]) =>
      el("optgroup", { label }, ...list.map(([value, t]) => el("option", { value }, t)))));
    let wanted = "";
    if (target.kind === "slot" && target.slot >= 0) wanted = `slot:${target.slot}`;
    else if (target.kind === "bus" && Number.isInteger(target.bus)) wanted = `bus:${target.bus}`;
    else if ((target.kind === "replace" || target.kind === "after") && target.module) wanted = `${target.kind}:${target.module}`;
    else if (target.kind === "bus" && hosted.buses.length) wanted = `bus:${hosted.buses[0].bus}`;
    else if (hosted.firstFree() >= 0) wanted = `slot:${hosted.firstFree()}`;
    if (wanted && this.targetSelect.querySelector(`option[value="${wanted}"]`)) this.targetSelect.value = wanted;
    this.target = this.targetSelect.value;
  }

  takeCatalog(catalog) {
    if (!catalog || typeof catalog !== "object") return;
    this.catalog = catalog;
    this.renderScan(catalog);
    this.renderList();
  }

  renderScan(state) {
    const scanning = state.scanning === true;
    const done = count(state.done), total = count(state.total);
    const share = total > 0 ? Math.min(100, Math.round((100 * done) / total)) : scanning ? 0 : 100;
    this.bar.style.width = `${share}%`;
    this.progress.setAttribute("aria-valuenow", String(share));
    toggleClass(this.node, "browser--scanning", scanning);
    const current = text(state.current);
    const known = catalogPlugins(this.catalog).length;
    const line = scanning
      ? `${current || "Scanning…"}${total ? ` (${done} of ${total})` : ""}`
      : current || `${known} plug-in${known === 1 ? "" : "s"} known`;
    setText(this.status, line);
    this.scanButton.disabled = scanning;
    this.rescanButton.disabled = scanning;
    if (scanning && this.isOpen() && !this.pollTimer) this.pollTimer = setTimeout(() => this.poll(), scanPollMs);
  }

  async poll() {
    this.pollTimer = null;
    const state = await hostCall("scanState");
    if (!state || typeof state !== "object") return;
    this.renderScan(state);
    if (!state.scanning) this.takeCatalog(await hostCall("catalog"));
  }

  async scan(force) {
    this.alert.hidden = true;
    const started = await hostCall("scan", { force });
    if (started !== true) {
      this.alert.hidden = false;
      setText(this.alert, "The scan could not be started.");
      return;
    }
    this.renderScan({ scanning: true, current: "Starting the scan…", done: 0, total: 0 });
    clearTimeout(this.pollTimer);
    this.pollTimer = setTimeout(() => this.poll(), scanPollMs);
  }

  async loadInfo() {
    const info = await hostCall("pluginsInfo");
    if (!info || typeof info !== "object") return;
    this.info = info;
    this.renderProblems();
  }

  renderList() {
    const all = catalogPlugins(this.catalog);
    const query = this.search.value.trim();
    const shown = all.filter((p) => matches(p, query));
    const rows = [];
    let maker = null;
    for (const p of shown.sort((a, b) => a.maker.localeCompare(b.maker) || a.name.localeCompare(b.name))) {
      if (p.maker !== maker) {
        maker = p.maker;
        rows.push(el("li.browser__maker", { text: maker || "Unknown maker" }));
      }
      rows.push(el("li.browser__plugin", {},
        el("button.browser__load", {
          type: "button", "aria-label": `Load ${p.name}${p.format ? ` (${p.format})` : ""}`, dataset: { id: p.id },
          "data-hint": "Load this plug-in where the menu above says",
          onclick: () => this.load(p),
        },
        el("span.browser__name", { text: p.name }),
        el("span.browser__meta", { text: [p.category, p.format, p.version].filter(Boolean).join(" · ") }))));
    }
    this.list.replaceChildren(...rows);
    const scanning = this.catalog && this.catalog.scanning === true;
    this.empty.hidden = shown.length > 0;
    setText(this.empty, all.length === 0
      ? scanning ? "Scanning for plug-ins…" : "No plug-ins known yet. Scan to find the plug-ins installed on this computer; the Problems tab lists the folders searched and what failed."
      : `Nothing matches “${query}”.`);
  }

  renderProblems() {
    const info = this.info || {};
    const failed = Array.isArray(info.failed) ? info.failed : [];
    this.failed.replaceChildren(...(failed.length ? failed.map((f) => el("li.browser__fail", {},
      el("span.browser__name", { text: text(f && f.name) || text(f && f.file) || "Plug-in" }),
      el("span.browser__reason", { text: text(f && f.reason) }),
      el("span.browser__file", { text: [text(f && f.format), text(f && f.file)].filter(Boolean).join(" · ") })))
      : [el("li.browser__none", { text: "No plug-in failed." })]));
    const locations = Array.isArray(info.locations) ? info.locations : [];
    this.folders.replaceChildren(...locations.map((l) => el("li.browser__folder", { dataset: { exists: l && l.exists ? "true" : "false" } },
      el("span.browser__path", { text: text(l && l.path) }),
      el("span.browser__meta", { text: l && l.exists ? `${text(l.format)} · ${count(l.count)} plug-in${count(l.count) === 1 ? "" : "s"}` : `${text(l && l.format)} · not there` }))));
    const extra = Array.isArray(info.scanFolders) ? info.scanFolders.map(text).filter(Boolean) : [];
    setText(this.extra, extra.length ? `Also scanned: ${extra.join(", ")}` : "");
    setText(this.cache, text(info.cache) ? `Known plug-ins are kept in ${info.cache}` : "");
    if (count(info.effects) || info.effects === 0) this.tabs.get("problems").textContent = failed.length ? `Problems (${failed.length})` : "Problems";
  }

  async load(plugin) {
    const [kind, where] = (this.target || "").split(":");
    const what = `Loading ${plugin.name}`;
    let answer = null;
    let slot = -1;
    if (kind === "slot") {
      slot = Number(where);
      const swap = !hosted.slots[slot].empty;
      answer = await hosted.edit("load", { slot, id: plugin.id, swap }, what);
    } else if (kind === "replace") {
      answer = await hosted.edit("replaceModule", { module: where, id: plugin.id }, what);
    } else if (kind === "after") {
      answer = await hosted.edit("addAfter", { module: where, id: plugin.id }, what);
    } else if (kind === "bus") {
      answer = await hosted.edit("addToBus", { bus: Number(where), id: plugin.id }, what);
    } else {
      hosted.showError("Pick where the plug-in goes first.");
    }
    if (!answer) {
      this.alert.hidden = false;
      setText(this.alert, hosted.error);
      return;
    }
    this.hide();
    if (kind === "slot" && !answer.builtin && !hosted.slots[slot].empty) this.faces.open(slot);
  }
}
