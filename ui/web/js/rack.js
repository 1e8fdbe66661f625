// The built-in rack's arrangement as the host function reports it: which units sit on which send,
// the sends' names and order, and which units were taken out. The editor's state push does not
// carry these, so the page asks for them with the first push, after its own edits, and again
// with a push at most every two seconds (the assistant edits them too; a quiet editor sends no
// pushes and so gets no questions). An operation the editor does not answer leaves the last answer.

import { hostCall, sendAction } from "../kit/bridge.js";
import { Listened } from "./listeners.js";

const refreshEveryMs = 2000;
export const defaultSendNames = ["Send A", "Send B", "Send C", "Send D"];

export class RackInfo extends Listened {
  constructor() {
    super();
    this.sendGroups = {};
    this.sendLayout = { names: defaultSendNames.slice(), order: [1, 2, 3, 4] };
    this.removed = [];
    this.known = { sendGroups: false, sendLayout: false, removed: false };
    this.askedAt = -Infinity;
  }

  /** Follows the editor's state pushes. */
  follow(store) {
    store.subscribe(() => {
      if (performance.now() - this.askedAt >= refreshEveryMs) this.refresh();
    });
  }

  takeGroups(answer) {
    if (!answer || typeof answer !== "object" || Array.isArray(answer)) return;
    const groups = {};
    for (const [key, bus] of Object.entries(answer))
      if (Number.isInteger(bus) && bus >= 1 && bus <= 4) groups[key] = bus;
    this.sendGroups = groups;
    this.known.sendGroups = true;
  }

  takeLayout(answer) {
    if (!answer || typeof answer !== "object") return;
    const names = Array.isArray(answer.names) ? answer.names.map((n) => String(n ?? "")) : [];
    const order = Array.isArray(answer.order) ? answer.order.filter((b) => Number.isInteger(b) && b >= 1 && b <= 4) : [];
    while (names.length < 4) names.push(defaultSendNames[names.length]);
    for (let bus = 1; bus <= 4; ++bus) if (!order.includes(bus)) order.push(bus);
    this.sendLayout = { names: names.slice(0, 4), order: order.slice(0, 4) };
    this.known.sendLayout = true;
  }

  takeRemoved(answer) {
    if (!Array.isArray(answer)) return;
    this.removed = answer.filter((k) => typeof k === "string");
    this.known.removed = true;
  }

  async refresh() {
    this.askedAt = performance.now();
    const [groups, layout, removed] = await Promise.all([
      hostCall("sendGroups"), hostCall("sendLayout"), hostCall("removedModules"),
    ]);
    this.takeGroups(groups);
    this.takeLayout(layout);
    this.takeRemoved(removed);
    this.notify();
  }

  sendName(bus) {
    const name = this.sendLayout.names[bus - 1];
    return name && name.trim() ? name : defaultSendNames[bus - 1];
  }

  /** Puts a unit on a send (1..4) or back on the main chain (0). */
  async setSendGroup(module, group) {
    this.takeGroups(await hostCall("setSendGroup", { module, group }));
    this.notify();
  }

  async setSendLayout(names, order) {
    this.takeLayout(await hostCall("setSendLayout", { names, order }));
    this.notify();
  }

  /** Takes a unit out of the rack (it stops and is listed as removed). */
  async removeUnit(module) {
    const answer = await hostCall("removeModule", { module });
    if (answer && Array.isArray(answer.removed)) this.takeRemoved(answer.removed);
    await this.refresh();
    return answer;
  }

  /** Puts a removed unit back into the rack and switches it on. */
  async restoreUnit(module, onSwitch) {
    this.takeRemoved(await hostCall("unremoveModule", { module }));
    if (onSwitch) sendAction("setParameter", { id: onSwitch.id, value: onSwitch.inverted ? 0 : 1 });
    await this.refresh();
  }

  /** Switches a unit off; it stays in the rack. Answers whether the editor took it. */
  async switchOff(module) {
    const answer = await hostCall("moduleOff", { module });
    return answer !== undefined && answer !== null;
  }
}

export const rack = new RackInfo();
