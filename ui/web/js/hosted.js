// The hosted rack panel: the plug-ins of other makers in their 16 slots and the 8 hosted buses.
// A slot shows its plug-in, where it plays (at either end of the chain, after a built-in unit,
// in place of one, or on a bus), its on switch and mix, and a menu to open its editor, swap,
// move, duplicate or clear it. A bus shows its name, what it holds, send and return levels, its
// tap, mute, solo and on switch. Plug-in names come from other makers' files: text only.

import { hostCall } from "../kit/bridge.js";
import { el, setHidden, setText, toggleClass } from "./dom.js";
import { hosted, slotCount, busCount, rackUnits } from "./hostedModel.js";
import { PopupMenu } from "./hostedMenu.js";
import { rack } from "./rack.js";
import { FaceSpot } from "./faces.js";
import { PluginBrowser } from "./browser.js";

const mixSendEveryMs = 50;
export const busKinds = [["blank", "Empty"], ["reverb", "Reverb"], ["delay", "Delay"], ["chorus", "Chorus"]];
// Sizes of a bus plug-in's own window (of our own making; a plug-in's own editor keeps its size).
const busWindowSizes = [["Small", 480, 320], ["Medium", 720, 480], ["Large", 1040, 680]];

function dbText(db, floor) {
  if (!(typeof db === "number" && Number.isFinite(db))) return "—";
  if (db <= floor + 0.05) return "−∞ dB";
  const t = db.toFixed(1);
  return `${t.startsWith("-") ? "−" + t.slice(1) : t} dB`;
}

export class HostedPanel {
  constructor(root, sheet, store, { faces, browser }) {
    this.root = root;
    this.sheet = sheet;
    this.store = store;
    this.faces = faces;
    this.browser = browser;
    this.view = "slots";
    this.busWindow = null;   // { bus, slot } while a bus plug-in's window is open

    this.tabs = new Map();
    const tab = (name, label, hint) => {
      const b = el("button", { type: "button", role: "tab", "data-hint": hint, onclick: () => this.show(name) }, label);
      this.tabs.set(name, b);
      return b;
    };
    this.slotCount = el("span.hosted__count");
    this.busCount = el("span.hosted__count");
    this.addButton = el("button.button.hosted__add", {
      type: "button", "data-hint": "Browse the installed plug-ins and load one into the rack",
      onclick: () => this.browser.open(this.view === "buses" ? { kind: "bus" } : { kind: "slot", slot: hosted.firstFree() }),
    }, "+ Plug-in");
    this.alert = el("p.hosted__alert", { role: "alert", hidden: true });
    this.slotList = el("ol.hosted__slots", { "aria-label": "Hosted plug-in slots, in processing order" });
    this.slotEmpty = el("p.hosted__empty", { text: "No plug-ins yet. Add one from your installed plug-ins." });
    this.busList = el("ol.hosted__buses", { "aria-label": "Hosted buses" });
    this.busEmpty = el("p.hosted__empty", { text: "No buses yet. A bus feeds a copy of the vocal to its plug-ins." });
    this.newBusKind = el("select.hosted__select", { "aria-label": "Kind of the new bus" },
      ...busKinds.map(([value, label]) => el("option", { value }, label)));
    this.newBus = el("div.hosted__newbus", {},
      this.newBusKind,
      el("button.button", { type: "button", "data-hint": "Add a hosted bus of this kind", onclick: () => this.addBus() }, "Add bus"));
    this.slotsView = el("div.hosted__view", { role: "tabpanel", "aria-label": "Slots" }, this.slotList, this.slotEmpty);
    this.busesView = el("div.hosted__view", { role: "tabpanel", "aria-label": "Buses", hidden: true }, this.busList, this.busEmpty, this.newBus);

    root.append(
      el("header.panel__header.hosted__header", {},
        el("h2.panel__title", { text: "Plug-ins" }),
        el("div.segmented.hosted__tabs", { role: "tablist", "aria-label": "Slots or buses" },
          tab("slots", "Slots", "The 16 hosted plug-in slots"), tab("buses", "Buses", "The 8 hosted send buses")),
        this.addButton),
      el("div.hosted__counts", {}, this.slotCount, this.busCount),
      this.alert, this.slotsView, this.busesView);
    root.hidden = false;

    this.cards = new Map();
    this.busCards = new Map();
    hosted.subscribe(() => this.render());
    rack.subscribe(() => this.render());
    // The slots' place pickers list the rack's units: they are drawn again when that list changed.
    store.subscribe((state) => {
      const units = rackUnits(this.sheet, state).map((unit) => unit.key).join();
      if (units !== this.shownUnits) { this.shownUnits = units; this.render(); }
    });
    this.show("slots");
    this.render();
  }

  show(view) {
    this.view = view;
    for (const [name, b] of this.tabs) {
      b.setAttribute("aria-selected", name === view ? "true" : "false");
      toggleClass(b, "is-on", name === view);
    }
    this.slotsView.hidden = view !== "slots";
    this.busesView.hidden = view !== "buses";
    this.root.dataset.view = view;
  }

  render() {
    setHidden(this.alert, !hosted.error);
    setText(this.alert, hosted.error);
    const used = hosted.used();
    setText(this.slotCount, `${used.length} of ${slotCount} slots`);
    setText(this.busCount, `${hosted.buses.length} of ${busCount} buses`);
    setHidden(this.slotEmpty, used.length > 0);
    setHidden(this.busEmpty, hosted.buses.length > 0);
    this.renderSlots(used);
    this.renderBuses();
  }

  // ---- slots ---------------------------------------------------------------------------

  renderSlots(used) {
    const wanted = new Set(used.map((s) => s.slot));
    for (const [slot, card] of this.cards) if (!wanted.has(slot)) card.node.remove(), this.cards.delete(slot);
    const units = rackUnits(this.sheet, this.store.state);
    used.forEach((s, index) => {
      let card = this.cards.get(s.slot);
      if (!card) this.cards.set(s.slot, (card = this.makeSlotCard(s.slot)));
      if (this.slotList.children[index] !== card.node) this.slotList.insertBefore(card.node, this.slotList.children[index] || null);
      this.updateSlotCard(card, s, units, index, used);
    });
  }

  makeSlotCard(slot) {
    const card = { slot };
    card.number = el("span.hslot__number", { text: String(slot + 1), "aria-hidden": "true" });
    card.power = el("button.hslot__power", {
      type: "button", role: "switch", "data-hint": "Switch the plug-in on or off (bypass)",
      onclick: () => this.setBypass(slot, card.power.getAttribute("aria-checked") === "true"),
    });
    card.name = el("button.hslot__name", { type: "button", "data-hint": "Show the plug-in's own editor", onclick: () => this.faces.open(slot) });
    card.maker = el("span.hslot__maker");
    card.more = el("button.hslot__more", { type: "button", "data-hint": "More for this plug-in" }, "⋯");
    card.menu = new PopupMenu(card.more, () => this.slotMenu(slot), `Slot ${slot + 1}`);
    card.place = el("select.hosted__select.hslot__place", { "data-hint": "Where the plug-in plays in the rack" });
    card.place.addEventListener("change", () => this.setPlace(slot, card.place.value));
    card.mix = el("input.hslot__mix", { type: "range", min: 0, max: 100, step: 1, "data-hint": "How much of the plug-in's sound is heard (wet share)" });
    card.mixText = el("span.hslot__mix-text");
    card.mix.addEventListener("input", () => this.setMix(slot, Number(card.mix.value) / 100, false, card));
    card.mix.addEventListener("change", () => this.setMix(slot, Number(card.mix.value) / 100, true, card));
    card.note = el("span.hslot__note", { hidden: true });
    card.node = el("li.hslot", { dataset: { slot } },
      el("div.hslot__top", {}, card.number, card.power, el("div.hslot__names", {}, card.name, card.maker), card.more),
      el("div.hslot__bottom", {}, card.place, el("label.hslot__mixbox", {}, el("span.hslot__label", { text: "Mix" }), card.mix, card.mixText)),
      card.note);
    return card;
  }

  updateSlotCard(card, s, units, index, used) {
    const label = s.name || "Plug-in";
    card.info = s;
    card.index = index;
    card.used = used;
    setText(card.name, label);
    setText(card.maker, [s.maker, s.format].filter(Boolean).join(" · "));
    card.power.setAttribute("aria-checked", s.bypassed ? "false" : "true");
    card.power.setAttribute("aria-label", `${label} on`);
    card.more.setAttribute("aria-label", `More for ${label}`);
    card.place.setAttribute("aria-label", `Where ${label} plays`);
    card.mix.setAttribute("aria-label", `Mix of ${label}`);
    toggleClass(card.node, "hslot--bypassed", s.bypassed);
    toggleClass(card.node, "hslot--open", this.faces.slot === s.slot);
    if (!card.mixHeld) {
      card.mix.value = String(Math.round(s.mix * 100));
      setText(card.mixText, `${Math.round(s.mix * 100)}%`);
    }
    card.mix.disabled = s.bus >= 0;
    const note = s.lowLatency;
    card.note.hidden = !note;
    setText(card.note, note);
    this.fillPlace(card.place, s, units);
  }

  fillPlace(select, s, units) {
    const key = s.anchor >= 0 ? this.sheet.effects[s.anchor] : null;
    const current = s.bus >= 0 ? `bus:${s.bus}` : key ? `${s.replace ? "replace" : "after"}:${key}` : s.position;
    const options = [["pre", "Start of the chain"], ["post", "End of the chain"]];
    const after = units.map((u) => [`after:${u.key}`, `After ${u.name}`]);
    const extra = [];
    if (key && s.replace) extra.push([`replace:${key}`, `In place of ${this.sheet.unitNames(key).longName}`, true]);
    if (key && !s.replace && !units.some((u) => u.key === key)) extra.push([`after:${key}`, `After ${this.sheet.unitNames(key).longName}`]);
    if (s.bus >= 0) {
      const bus = hosted.bus(s.bus);
      extra.push([`bus:${s.bus}`, `On ${bus ? bus.name : `bus ${s.bus + 1}`}`, true]);
    }
    const signature = JSON.stringify([current, options, after, extra]);
    if (select.dataset.signature === signature) return;
    select.dataset.signature = signature;
    const option = ([value, text, disabled]) => el("option", { value, disabled: disabled && value !== current }, text);
    select.replaceChildren(...extra.map(option), ...options.map(option),
      el("optgroup", { label: "After a built-in unit" }, ...after.map(option)));
    select.value = current;
  }

  slotMenu(slot) {
    const card = this.cards.get(slot);
    const s = card ? card.info : hosted.slots[slot];
    const used = card ? card.used : hosted.used();
    const index = used.findIndex((u) => u.slot === slot);
    return [
      { label: "Show editor", hint: "The plug-in's own editor, over the unit panel", run: () => this.faces.open(slot) },
      { label: "Parameters", hint: "Every parameter of the plug-in as a list", run: () => this.faces.open(slot, "controls") },
      { label: "Open in own window", hint: "The plug-in's editor in a window of its own", run: () => this.faces.ownWindow(slot) },
      "-",
      { label: "Swap plug-in…", hint: "Load another plug-in into this slot", run: () => this.browser.open({ kind: "slot", slot, swap: true }) },
      { label: s.bypassed ? "Switch on" : "Bypass", run: () => this.setBypass(slot, !s.bypassed) },
      { label: "Move up", disabled: index <= 0, hint: "Earlier in the processing order", run: () => hosted.edit("move", { slot, before: used[index - 1].slot }) },
      { label: "Move down", disabled: index < 0 || index >= used.length - 1, hint: "Later in the processing order",
        run: () => hosted.edit("move", { slot, before: index + 2 < used.length ? used[index + 2].slot : slotCount }) },
      { label: "Duplicate", hint: "A copy with the same settings in the next free slot", run: () => this.duplicate(slot, s) },
      "-",
      { label: "Clear slot", danger: true, hint: "Take the plug-in out of the rack", run: () => this.clear(slot) },
    ];
  }

  async setBypass(slot, bypassed) {
    await hosted.edit("bypass", { slot, bypassed });
  }

  async setPlace(slot, value) {
    const s = hosted.slots[slot];
    const mix = s ? s.mix : 1;
    const [kind, key] = value.split(":");
    let done;
    if (kind === "pre" || kind === "post") {
      done = await hosted.edit("place", { slot, module: "" });
      if (done) done = await hosted.edit("position", { slot, position: kind });
    } else if (kind === "after" && key) {
      done = await hosted.edit("place", { slot, module: key });
    }
    // Placing a plug-in inline sets it fully wet; the user's own mix stays.
    if (done && mix < 1) await hosted.edit("mix", { slot, mix });
  }

  setMix(slot, mix, final, card) {
    card.mixHeld = !final;
    setText(card.mixText, `${Math.round(mix * 100)}%`);
    const now = performance.now();
    if (!final && now - (card.mixSentAt || 0) < mixSendEveryMs) return;
    card.mixSentAt = now;
    hosted.edit("mix", { slot, mix });
  }

  async duplicate(slot, s) {
    const payload = { slot };
    // The copy plays right after the original.
    if (s && s.anchor >= 0 && s.bus < 0) payload.module = this.sheet.effects[s.anchor];
    await hosted.edit("duplicate", payload, "Duplicating the plug-in");
  }

  async clear(slot) {
    if (this.faces.slot === slot) this.faces.close();
    await hosted.edit("clear", { slot });
  }

  // ---- buses ---------------------------------------------------------------------------

  renderBuses() {
    const wanted = new Set(hosted.buses.map((b) => b.bus));
    for (const [bus, card] of this.busCards) if (!wanted.has(bus)) card.node.remove(), this.busCards.delete(bus);
    hosted.buses.forEach((b, index) => {
      let card = this.busCards.get(b.bus);
      if (!card) this.busCards.set(b.bus, (card = this.makeBusCard(b.bus)));
      if (this.busList.children[index] !== card.node) this.busList.insertBefore(card.node, this.busList.children[index] || null);
      this.updateBusCard(card, b);
    });
    if (this.busWindow && !wanted.has(this.busWindow.bus)) this.busWindow = null;
  }

  makeBusCard(bus) {
    const card = { bus };
    card.name = el("input.hbus__name", { type: "text", maxlength: 40, spellcheck: "false", "data-hint": "Rename the bus (empty: named after its plug-ins)" });
    card.name.addEventListener("change", () => hosted.edit("busRename", { bus, name: card.name.value }, "Renaming the bus"));
    card.name.addEventListener("keydown", (e) => { if (e.key === "Enter") card.name.blur(); });
    const flag = (cls, text, op, key, hint) => {
      const b = el(`button.hbus__flag.${cls}`, { type: "button", "aria-pressed": "false", "data-hint": hint },
        text);
      b.addEventListener("click", () => hosted.edit(op, { bus, on: b.getAttribute("aria-pressed") !== "true" }));
      card[key] = b;
      return b;
    };
    card.power = el("button.hslot__power", {
      type: "button", role: "switch", "data-hint": "Switch the bus on or off (bypass)",
      onclick: () => hosted.edit("busBypass", { bus, on: card.power.getAttribute("aria-checked") === "true" }),
    });
    card.more = el("button.hslot__more", { type: "button", "data-hint": "More for this bus" }, "⋯");
    card.menu = new PopupMenu(card.more, () => this.busMenu(bus), `Bus ${bus + 1}`);
    card.kind = el("ul.hbus__plugins");
    card.send = el("input.hbus__level", { type: "range", min: -60, max: 0, step: 0.5, "data-hint": "How much of the vocal feeds the bus" });
    card.sendText = el("span.hbus__value");
    card.ret = el("input.hbus__level", { type: "range", min: -60, max: 6, step: 0.5, "data-hint": "The bus's level back into the mix" });
    card.retText = el("span.hbus__value");
    const level = (input, text, op, floor) => {
      input.addEventListener("input", () => { card.held = true; setText(text, dbText(this.sendValue(input, floor), floor)); });
      input.addEventListener("change", async () => {
        await hosted.edit(op, { bus, db: this.sendValue(input, floor) });
        card.held = false;
      });
    };
    level(card.send, card.sendText, "busSend", -90);
    level(card.ret, card.retText, "busReturn", -60);
    card.tap = el("button.hbus__tap", {
      type: "button", "data-hint": "Feed the bus before (pre) or after (post) the rack's processing",
      onclick: () => hosted.edit("busPre", { bus, pre: card.tap.dataset.tap !== "pre" }),
    });
    card.window = el("div.hbus__window", { hidden: true });
    card.node = el("li.hbus", { dataset: { bus } },
      el("div.hslot__top", {}, card.power, card.name,
        flag("hbus__mute", "M", "busMute", "mute", "Mute the bus"),
        flag("hbus__solo", "S", "busSolo", "solo", "Hear only the soloed buses"),
        card.more),
      card.kind,
      el("div.hbus__levels", {},
        el("label.hbus__row", {}, el("span.hslot__label", { text: "Send" }), card.send, card.sendText),
        el("label.hbus__row", {}, el("span.hslot__label", { text: "Return" }), card.ret, card.retText),
        card.tap),
      card.window);
    return card;
  }

  /** A level slider's dB; its far left stands for silence. */
  sendValue(input, floor) {
    const v = Number(input.value);
    return v <= Number(input.min) ? floor : v;
  }

  updateBusCard(card, b) {
    card.info = b;
    if (document.activeElement !== card.name) card.name.value = b.name;
    card.name.setAttribute("aria-label", `Name of bus ${b.bus + 1}`);
    card.power.setAttribute("aria-checked", b.bypassed ? "false" : "true");
    card.power.setAttribute("aria-label", `${b.name} on`);
    card.more.setAttribute("aria-label", `More for ${b.name}`);
    card.mute.setAttribute("aria-pressed", b.mute ? "true" : "false");
    card.mute.setAttribute("aria-label", `Mute ${b.name}`);
    card.solo.setAttribute("aria-pressed", b.solo ? "true" : "false");
    card.solo.setAttribute("aria-label", `Solo ${b.name}`);
    card.send.setAttribute("aria-label", `Send to ${b.name}`);
    card.ret.setAttribute("aria-label", `Return of ${b.name}`);
    toggleClass(card.node, "hbus--bypassed", b.bypassed);
    toggleClass(card.node, "hbus--muted", b.mute);
    if (!card.held) {
      card.send.value = String(Math.max(-60, b.sendDb));
      setText(card.sendText, dbText(b.sendDb, -90));
      card.ret.value = String(Math.max(-60, b.returnDb));
      setText(card.retText, dbText(b.returnDb, -60));
    }
    card.tap.dataset.tap = b.pre ? "pre" : "post";
    setText(card.tap, b.pre ? "Pre" : "Post");
    card.tap.setAttribute("aria-label", `Tap of ${b.name}: ${b.pre ? "pre" : "post"}`);

    const plugins = b.slots.map((slot) => hosted.slots[slot]).filter((s) => s && !s.empty);
    const signature = JSON.stringify([b.builtin, plugins.map((s) => [s.slot, s.name])]);
    if (card.kind.dataset.signature !== signature) {
      card.kind.dataset.signature = signature;
      const items = plugins.map((s) => el("li", {}, el("button.chip", {
        type: "button", "data-hint": "Open this plug-in's window", "aria-label": `Open ${s.name || "plug-in"} in its window`,
        onclick: () => this.openBusWindow(b.bus, s.slot),
      }, s.name || "Plug-in")));
      if (b.builtin) items.unshift(el("li.hbus__builtin", { text: b.builtin }));
      if (!items.length) items.push(el("li.hbus__none", { text: "Empty bus" }));
      card.kind.replaceChildren(...items);
    }
    this.renderBusWindow(card);
  }

  busMenu(bus) {
    const b = hosted.bus(bus);
    return [
      { label: "Add plug-in…", hint: "Load a plug-in onto this bus", run: () => this.browser.open({ kind: "bus", bus }) },
      { label: b && b.bypassed ? "Switch on" : "Bypass", run: () => hosted.edit("busBypass", { bus, on: !(b && b.bypassed) }) },
      "-",
      { label: "Delete bus", danger: true, hint: "Delete the bus and its plug-ins", run: () => this.deleteBus(bus) },
    ];
  }

  async addBus() {
    const done = await hosted.edit("addBus", { kind: this.newBusKind.value }, "Adding the bus");
    if (done) this.show("buses");
  }

  async deleteBus(bus) {
    if (this.busWindow && this.busWindow.bus === bus) await this.closeBusWindow();
    const b = hosted.bus(bus);
    await hosted.edit("busDelete", { bus, name: b ? b.name : "" }, "Deleting the bus");
  }

  async openBusWindow(bus, slot) {
    const opened = await hostCall("pluginWindow", { slot });
    if (opened !== true) {
      hosted.showError("That plug-in's window could not be opened.");
      return;
    }
    this.busWindow = { bus, slot };
    hosted.showError("");
  }

  async closeBusWindow() {
    this.busWindow = null;
    await hostCall("pluginWindow", { slot: -1, why: "bus panel closed" });
    this.render();
  }

  renderBusWindow(card) {
    const open = this.busWindow && this.busWindow.bus === card.bus;
    card.window.hidden = !open;
    if (!open) return;
    const s = hosted.slots[this.busWindow.slot];
    if (card.window.dataset.slot === String(this.busWindow.slot)) return;
    card.window.dataset.slot = String(this.busWindow.slot);
    const sizes = busWindowSizes.map(([label, w, h]) => el("button.chip", {
      type: "button", "data-hint": `Size the plug-in window to ${w} × ${h}`,
      onclick: async () => {
            await hostCall("busFaceSize", { w, h });
      },
    }, label));
    card.window.replaceChildren(
      el("span.hbus__window-name", { text: `${s && s.name ? s.name : "Plug-in"} in its window` }),
      ...sizes,
      el("button.chip", { type: "button", onclick: () => this.closeBusWindow() }, "Close"));
  }
}

/** Builds the hosted rack's panel, its plug-in browser and the face spot, and follows the rack. */
export function installHostedRack(app, sheet, store) {
  const faces = new FaceSpot(app.querySelector("#face-spot"), app);
  const browser = new PluginBrowser(app, sheet, store, faces);
  const panel = new HostedPanel(app.querySelector("#hosted-rack"), sheet, store, { faces, browser });
  hosted.follow(store);
  return panel;
}
