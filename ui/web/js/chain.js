// The chain: one tile per unit in the rack, in chain order. A tile shows the unit's name, its on
// switch, input and output meters, its main reading and the send it feeds; a click opens it, a
// drag (or Alt+arrow keys) moves it, and its menu takes it out of the rack.

import { sendAction } from "../kit/bridge.js";
import { el, setAttr, setText, toggleClass } from "./dom.js";
import { MeterCanvas, PaintedMeter } from "./paintedMeters.js";
import { mainReading } from "./readings.js";
import { rack } from "./rack.js";

const dragThreshold = 6;

export class ChainPanel {
  constructor(root, sheet, store) {
    this.root = root;
    this.pendingOrder = null;
    this.sheet = sheet;
    this.store = store;
    this.tiles = new Map();
    this.list = el("ol.chain__tiles", { "aria-label": "Chain, in processing order" });
    this.count = el("span.panel__count");
    this.removedList = el("ul.removed__list");
    this.removed = el("div.removed", { hidden: true },
      el("span.removed__title", { text: "Taken out" }), this.removedList);
    root.append(
      el("header.panel__header", {},
        el("h2.panel__title", { text: "Chain" }), this.count,
        el("span.panel__hint", { text: "Drag to reorder · click to open", "data-hint": "Drag a tile to move the unit in the chain; Alt+←/→ moves the focused tile." })),
      this.list, this.removed);
    // The list holds tiles: the canvas's holder is a list item that stays the list's last child
    // and takes no grid cell.
    this.meterCanvas = new MeterCanvas(this.list, { holder: "li" });
    this.visibleKeys = [];
    // A tile scrolled out of the list keeps its reading aside until it is seen again, and so do
    // its meters.
    this.tileOf = new WeakMap();
    this.views = typeof IntersectionObserver === "function" ? new IntersectionObserver((entries) => {
      for (const entry of entries) {
        const found = this.tileOf.get(entry.target);
        if (!found) continue;
        found.tile.seen = entry.isIntersecting;
        found.tile.inMeter.seen(found.tile.seen);
        found.tile.outMeter.seen(found.tile.seen);
        // Back in view, the latest reading shows at once.
        if (found.tile.seen) this.updateReading(found.tile, found.key, this.store.state);
        else found.tile.reading.forget();
      }
    }) : null;
    store.subscribe((state, changed) => this.render(state, changed));
    rack.subscribe(() => this.render(this.store.state, new Set(["effectOrder"])));
  }

  /** Units in the rack, in chain order: not taken out, and extra instances only while on. */
  visibleUnits(state) {
    const order = this.chainOrder(state);
    const removed = new Set(rack.removed);
    return order.filter((key) => {
      if (removed.has(key)) return false;
      if (!this.sheet.isExtraInstance(key)) return true;
      return this.isOn(key, state);
    });
  }

  /** The chain order: the page's own move until a push carries it (or a second has passed),
      else the order the editor last pushed. */
  chainOrder(state) {
    const pushed = Array.isArray(state.effectOrder) && state.effectOrder.length ? state.effectOrder : this.sheet.effects;
    if (this.pendingOrder) {
      if (pushed.join() === this.pendingOrder.order.join() || performance.now() > this.pendingOrder.until) this.pendingOrder = null;
      else return this.pendingOrder.order;
    }
    return pushed;
  }

  isOn(key, state = this.store.state) {
    const sw = this.sheet.onSwitch(key);
    if (!sw) return true;
    const v = state.params[sw.id];
    if (typeof v !== "number") return false;
    return sw.inverted ? v < 0.5 : v >= 0.5;
  }

  render(state, changed) {
    const keys = this.visibleUnits(state);
    if (keys.join() !== this.visibleKeys.join()) {
      this.visibleKeys = keys;
      const wanted = new Set(keys);
      for (const [key, tile] of this.tiles) {
        if (wanted.has(key)) continue;
        this.views?.unobserve(tile.node);
        tile.inMeter.destroy();
        tile.outMeter.destroy();
        this.meterCanvas.removeText(tile.reading);
        tile.node.remove();
        this.tiles.delete(key);
      }
      keys.forEach((key, index) => {
        let tile = this.tiles.get(key);
        if (!tile) {
          this.tiles.set(key, (tile = this.makeTile(key)));
          this.tileOf.set(tile.node, { tile, key });
          this.views?.observe(tile.node);
        }
        if (this.list.children[index] !== tile.node) this.list.insertBefore(tile.node, this.list.children[index] || null);
        setText(tile.position, String(index + 1));
      });
      setText(this.count, `${keys.length} units`);
    }
    const meters = state.meters && typeof state.meters === "object" ? state.meters : {};
    for (const [key, tile] of this.tiles) this.updateTile(tile, key, state, meters[key]);
    this.renderRemoved();
    this.renderSendPickers();
  }

  makeTile(key) {
    const names = this.sheet.unitNames(key);
    const tile = {};
    tile.onButton = el("button.tile__power", {
      type: "button", role: "switch", "aria-label": `${names.longName} on`, "data-hint": "Switch the unit on or off",
      onclick: (e) => { e.stopPropagation(); this.toggleUnit(key); },
    });
    tile.inMeter = new PaintedMeter(`${names.label} input`, this.meterCanvas, { className: "tile__meter" });
    tile.outMeter = new PaintedMeter(`${names.label} output`, this.meterCanvas, { className: "tile__meter" });
    // The tiles are watched for being in view; their meters go with them.
    tile.inMeter.toldWhenSeen();
    tile.outMeter.toldWhenSeen();
    tile.readingLabel = el("span.tile__reading-label");
    tile.readingText = el("span.tile__reading-text");
    tile.reading = this.meterCanvas.text(tile.readingText);
    tile.position = el("span.tile__position");
    tile.send = el("select.tile__send", {
      "aria-label": `${names.longName} send`, "data-hint": "Which send the unit feeds: the main chain or one of the four sends",
      onclick: (e) => e.stopPropagation(), onpointerdown: (e) => e.stopPropagation(),
      onchange: () => rack.setSendGroup(key, Number(tile.send.value)),
    });
    tile.remove = el("button.tile__remove", {
      type: "button", "aria-label": `Take ${names.longName} out of the rack`, title: "Take out of the rack",
      "data-hint": "Take the unit out of the rack; it is listed under Taken out, from where it comes back",
      onclick: (e) => { e.stopPropagation(); this.removeUnit(key); },
      onpointerdown: (e) => e.stopPropagation(),
    }, "×");
    tile.node = el("li.tile", {
      tabindex: "0", role: "button", "aria-label": names.longName, dataset: { key },
      "data-hint": names.longName,
      onclick: () => this.open(key),
      onkeydown: (e) => this.tileKey(e, key),
      onpointerdown: (e) => this.pointerDown(e, key, tile),
    },
      el("div.tile__top", {}, tile.onButton, el("span.tile__name", { text: names.label }), tile.position, tile.remove),
      el("div.tile__body", {},
        el("div.tile__meters", {}, tile.inMeter.node, tile.outMeter.node),
        el("div.tile__reading", {}, tile.readingLabel, tile.readingText)),
      tile.send);
    return tile;
  }

  updateTile(tile, key, state, meters) {
    const on = this.isOn(key, state);
    toggleClass(tile.node, "tile--on", on);
    toggleClass(tile.node, "tile--selected", state.selectedEffect === key);
    setAttr(tile.onButton, "aria-checked", on ? "true" : "false");
    tile.inMeter.setDb(meters ? meters.inputDb : null);
    tile.outMeter.setDb(meters ? meters.outputDb : null);
    if (tile.seen !== false) this.updateReading(tile, key, state);
  }

  updateReading(tile, key, state) {
    const all = state.meters && typeof state.meters === "object" ? state.meters : {};
    const meters = all[key];
    const reading = mainReading(key, meters, state);
    setText(tile.readingLabel, reading.label);
    tile.reading.set(reading.text, reading.kind);
  }

  /** A dragged tile is drawn faded; its meters and reading, painted on the chain's canvas, with
      it. */
  dimMeters(tile, dim) {
    tile.inMeter.alpha = tile.outMeter.alpha = tile.reading.alpha = dim ? 0.45 : 1;
    this.meterCanvas.moved();
  }

  renderSendPickers() {
    const layout = rack.sendLayout;
    const signature = `${layout.names.join("|")}#${layout.order.join()}`;
    for (const [key, tile] of this.tiles) {
      if (tile.sendSignature !== signature) {
        tile.sendSignature = signature;
        tile.send.replaceChildren(el("option", { value: "0", text: "Main chain" }),
          ...layout.order.map((bus) => el("option", { value: String(bus), text: rack.sendName(bus) })));
      }
      const group = String(rack.sendGroups[key] || 0);
      if (tile.send.value !== group) tile.send.value = group;
      toggleClass(tile.node, "tile--on-send", group !== "0");
    }
  }

  renderRemoved() {
    const signature = rack.removed.join();
    if (this.removedSignature === signature) return;
    this.removedSignature = signature;
    this.removedList.replaceChildren(...rack.removed.map((key) => {
      const names = this.sheet.unitNames(key);
      return el("li.removed__item", {},
        el("span", { text: names.label }),
        el("button.removed__restore", {
          type: "button", "aria-label": `Put ${names.longName} back`, "data-hint": "Put the unit back into the rack",
          onclick: () => rack.restoreUnit(key, this.sheet.onSwitch(key)),
        }, "Put back"));
    }));
    this.removed.hidden = rack.removed.length === 0;
  }

  open(key) {
    sendAction("activeEffect", { effect: key, name: this.sheet.unitNames(key).longName });
  }

  async toggleUnit(key) {
    const sw = this.sheet.onSwitch(key);
    if (!sw) return;
    if (this.isOn(key)) {
      // Switching off goes through the assistant's tools, so it shows in the AI history too.
      if (await rack.switchOff(key)) return;
      sendAction("setParameter", { id: sw.id, value: sw.inverted ? 1 : 0 });
    } else {
      sendAction("setParameter", { id: sw.id, value: sw.inverted ? 0 : 1 });
    }
  }

  async removeUnit(key) {
    await rack.removeUnit(key);
    this.render(this.store.state, new Set(["effectOrder"]));
  }

  /** Moves `key` before `before` (null: to the end of the shown units) and sends the order. */
  moveUnit(key, before) {
    const order = this.chainOrder(this.store.state).filter((k) => k !== key);
    let at = before ? order.indexOf(before) : -1;
    if (at < 0) {
      const lastShown = this.visibleKeys.filter((k) => k !== key).pop();
      at = lastShown ? order.indexOf(lastShown) + 1 : order.length;
    }
    order.splice(at, 0, key);
    this.pendingOrder = { order, until: performance.now() + 1000 };
    this.render(this.store.state, new Set(["effectOrder"]));
    sendAction("setEffectOrder", { ids: order });
  }

  tileKey(e, key) {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      this.open(key);
    } else if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      e.preventDefault();
      const i = this.visibleKeys.indexOf(key);
      const target = e.key === "ArrowLeft" ? this.visibleKeys[i - 1] : this.visibleKeys[i + 2] ?? null;
      if (e.key === "ArrowLeft" && i <= 0) return;
      if (e.key === "ArrowRight" && i >= this.visibleKeys.length - 1) return;
      this.moveUnit(key, target);
      this.tiles.get(key)?.node.focus();
    }
  }

  pointerDown(e, key, tile) {
    if (e.button !== 0 || e.target.closest("button, select")) return;
    const startX = e.clientX, startY = e.clientY;
    let dragging = false, ghost = null, target = null;
    const node = tile.node;

    const pick = (x, y) => {
      for (const [k, t] of this.tiles) {
        if (k === key) continue;
        const r = t.node.getBoundingClientRect();
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)
          return x < r.left + r.width / 2 ? k : this.visibleKeys[this.visibleKeys.indexOf(k) + 1] ?? null;
      }
      return undefined;
    };
    const move = (ev) => {
      if (!dragging) {
        if (Math.hypot(ev.clientX - startX, ev.clientY - startY) < dragThreshold) return;
        dragging = true;
        node.setPointerCapture(e.pointerId);
        toggleClass(node, "tile--dragging", true);
        this.dimMeters(tile, true);
        ghost = el("div.tile__drop");
      }
      const found = pick(ev.clientX, ev.clientY);
      if (found !== undefined && found !== target) {
        target = found;
        const before = target ? this.tiles.get(target)?.node : null;
        this.list.insertBefore(ghost, before || null);
      }
    };
    const up = () => {
      node.removeEventListener("pointermove", move);
      node.removeEventListener("pointerup", up);
      node.removeEventListener("pointercancel", up);
      if (!dragging) return;
      ghost?.remove();
      toggleClass(node, "tile--dragging", false);
      this.dimMeters(tile, false);
      // The click that follows a drag must not open the unit.
      node.addEventListener("click", (c) => c.stopImmediatePropagation(), { capture: true, once: true });
      if (target === undefined) return;
      const i = this.visibleKeys.indexOf(key);
      const unchanged = target === (this.visibleKeys[i + 1] ?? null);
      if (!unchanged) this.moveUnit(key, target);
    };
    node.addEventListener("pointermove", move);
    node.addEventListener("pointerup", up);
    node.addEventListener("pointercancel", up);
  }
}
