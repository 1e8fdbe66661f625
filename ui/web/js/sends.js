// The four built-in sends, in the order the user gave them: name, the units that feed each,
// level and mute, and the return and ducking meters.

import { el, setAttr, toggleClass } from "./dom.js";
import { ControlGroup } from "./controls.js";
import { MeterCanvas, PaintedMeter } from "./paintedMeters.js";
import { formatDb, isReading } from "./format.js";
import { rack } from "./rack.js";
import { sendAction } from "../kit/bridge.js";

const maxNameLength = 24;

export class SendsPanel {
  constructor(root, sheet, store) {
    this.root = root;
    this.sheet = sheet;
    this.store = store;
    this.group = new ControlGroup();
    this.cards = new Map();
    this.row = el("div.sends__row");
    root.append(el("header.panel__header", {}, el("h2.panel__title", { text: "Sends" })), this.row);
    // The row holds the cards: the canvas's holder stays its last child and takes no grid cell.
    this.meterCanvas = new MeterCanvas(this.row);
    for (let bus = 1; bus <= 4; ++bus) this.cards.set(bus, this.makeCard(bus));
    store.subscribe((state) => this.render(state));
    rack.subscribe(() => this.renderLayout());
    this.renderLayout();
  }

  makeCard(bus) {
    const card = { bus };
    card.name = el("input.send__name", {
      type: "text", maxlength: maxNameLength, spellcheck: "false", "aria-label": `Name of send ${bus}`,
      "data-hint": "Rename the send",
    });
    card.name.addEventListener("change", () => this.rename(bus, card.name.value));
    card.name.addEventListener("keydown", (e) => { if (e.key === "Enter") card.name.blur(); });
    card.left = el("button.send__move", { type: "button", "aria-label": `Move send ${bus} left`, onclick: () => this.move(bus, -1) }, "‹");
    card.right = el("button.send__move", { type: "button", "aria-label": `Move send ${bus} right`, onclick: () => this.move(bus, 1) }, "›");
    card.members = el("ul.send__members", { "aria-label": `Units on send ${bus}` });
    card.returnMeter = new PaintedMeter(`Send ${bus} return`, this.meterCanvas, { className: "send__meter" });
    card.duckMeter = new PaintedMeter(`Send ${bus} ducking`, this.meterCanvas, { className: "send__meter send__meter--duck", reduction: true });
    card.returnText = el("span.send__meter-text");
    card.returnHeld = this.meterCanvas.text(card.returnText);
    const level = this.sheet.spec(`send${bus}_level`);
    card.muteId = this.sheet.spec(`send${bus}_mute`) ? `send${bus}_mute` : null;
    card.mute = el("button.send__mute", {
      type: "button", "aria-pressed": "false", "aria-label": `Mute send ${bus}`, "data-hint": "Mute the send's return",
      hidden: !card.muteId, onclick: () => this.toggleMute(card),
    }, "M");
    card.controls = el("div.send__controls", {},
      level ? this.group.make({ ...level, name: "Level" }).node : null);
    card.node = el("section.send", { "aria-label": `Send ${bus}`, dataset: { bus } },
      el("div.send__top", {}, card.left, card.name, card.mute, card.right),
      el("div.send__body", {},
        el("div.send__meters", {}, card.returnMeter.node, card.duckMeter.node),
        el("div.send__info", {}, card.members, card.returnText)),
      card.controls);
    return card;
  }

  renderLayout() {
    const order = rack.sendLayout.order;
    order.forEach((bus, index) => {
      const card = this.cards.get(bus);
      if (this.row.children[index] !== card.node) this.row.insertBefore(card.node, this.row.children[index] || null);
      if (document.activeElement !== card.name) card.name.value = rack.sendName(bus);
      card.left.disabled = index === 0;
      card.right.disabled = index === order.length - 1;
      const members = Object.entries(rack.sendGroups).filter(([, b]) => b === bus).map(([key]) => key);
      const signature = members.join();
      if (card.membersSignature !== signature) {
        card.membersSignature = signature;
        card.members.replaceChildren(...(members.length
          ? members.map((key) => el("li.send__member", {},
              el("button.chip", {
                type: "button", "data-hint": "Open the unit",
                onclick: () => sendAction("activeEffect", { effect: key, name: this.sheet.unitNames(key).longName }),
              }, this.sheet.unitNames(key).label)))
          : [el("li.send__member.send__member--none", { text: "No units" })]));
      }
      toggleClass(card.node, "send--used", members.length > 0);
    });
  }

  toggleMute(card) {
    const muted = (this.store.state.params[card.muteId] ?? 0) >= 0.5;
    sendAction("setParameter", { id: card.muteId, value: muted ? 0 : 1 });
  }

  render(state) {
    this.group.update(state.params);
    for (const card of this.cards.values()) {
      if (!card.muteId) continue;
      const muted = (state.params[card.muteId] ?? 0) >= 0.5;
      setAttr(card.mute, "aria-pressed", muted ? "true" : "false");
      toggleClass(card.node, "send--muted", muted);
    }
    const sends = state.meters && Array.isArray(state.meters.sends) ? state.meters.sends : [];
    for (const [bus, card] of this.cards) {
      const meters = sends[bus - 1] || null;
      card.returnMeter.setDb(meters ? meters.returnDb : null);
      card.duckMeter.setDb(meters ? meters.duckDb : null);
      const db = meters ? meters.returnDb : null;
      card.returnHeld.set(`Return ${formatDb(db)}`, isReading(db) ? "" : null);
    }
  }

  rename(bus, text) {
    const name = text.trim().slice(0, maxNameLength);
    const names = rack.sendLayout.names.slice();
    names[bus - 1] = name || rack.sendName(bus);
    rack.setSendLayout(names, rack.sendLayout.order.slice());
  }

  move(bus, step) {
    const order = rack.sendLayout.order.slice();
    const i = order.indexOf(bus);
    const j = i + step;
    if (i < 0 || j < 0 || j >= order.length) return;
    [order[i], order[j]] = [order[j], order[i]];
    rack.setSendLayout(rack.sendLayout.names.slice(), order);
  }
}
