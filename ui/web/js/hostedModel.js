// The hosted rack as the host function reports it: 16 slots of other makers' plug-ins and the 8
// hosted buses they may feed. The page asks for the listing with the first state push, after
// each of its own edits (every edit answers with the new listing) and again with a push at most
// every two seconds, since the assistant and preset loads change the rack too. Every edit goes
// through `edit`, which keeps the native error text of a refused one for the panel to show.

import { hostCall } from "../kit/bridge.js";
import { rack } from "./rack.js";
import { Listened } from "./listeners.js";

export const slotCount = 16;
export const busCount = 8;
const refreshEveryMs = 2000;

const text = (value) => (typeof value === "string" ? value : "");
const number = (value, fallback) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
const int = (value, fallback) => (Number.isInteger(value) ? value : fallback);

/** A bus name as stored: a leading "=" marks a name the user gave. */
export function busDisplayName(stored, bus) {
  const name = text(stored).replace(/^=/, "").trim();
  return name || `Bus ${bus + 1}`;
}

function readSlot(raw, index) {
  const r = raw && typeof raw === "object" ? raw : {};
  return {
    slot: index,
    empty: r.empty !== false || !text(r.id),
    id: text(r.id),
    name: text(r.name),
    maker: text(r.maker),
    format: text(r.format),
    latency: int(r.latency, 0),
    numParams: int(r.numParams, 0),
    bypassed: r.bypassed === true,
    position: r.position === "pre" ? "pre" : "post",
    anchor: int(r.anchor, -1),
    replace: r.replace === true,
    mix: Math.min(1, Math.max(0, number(r.mix, 1))),
    bus: int(r.bus, -1),
    order: int(r.order, index),
    lowLatency: text(r.lowLatency),
  };
}

function readBus(raw, bus) {
  return {
    bus,
    name: busDisplayName(raw.busName, bus),
    userNamed: text(raw.busName).startsWith("="),
    sendDb: number(raw.sendDb, -90),
    returnDb: number(raw.returnDb, 0),
    pre: raw.busPre === true,
    mute: raw.busMute === true,
    solo: raw.busSolo === true,
    bypassed: raw.busBypassed === true,
    builtin: raw.builtinBus === true ? text(raw.name) : "",
    slots: [],
  };
}

/** The listing's slots (always 16) and the buses in use (with the slots that feed each). */
export function readListing(listing) {
  const entries = Array.isArray(listing) ? listing : [];
  const slots = [];
  for (let i = 0; i < slotCount; ++i) slots.push(readSlot(entries.find((e) => e && e.slot === i) || entries[i], i));
  const buses = new Map();
  for (const entry of entries) {
    if (!entry || typeof entry !== "object") continue;
    const bus = int(entry.bus, -1);
    if (bus < 0 || bus >= busCount) continue;
    const isSlot = int(entry.slot, -1) >= 0 && entry.slot < slotCount;
    if (isSlot && entry.empty !== false) continue;
    if (!buses.has(bus)) buses.set(bus, readBus(entry, bus));
    if (isSlot) buses.get(bus).slots.push(entry.slot);
  }
  return { slots, buses: Array.from(buses.values()).sort((a, b) => a.bus - b.bus) };
}

/** What an answer carries as the listing: the array itself or its `slots`. */
function listingOf(answer) {
  if (Array.isArray(answer)) return answer;
  if (answer && typeof answer === "object" && Array.isArray(answer.slots)) return answer.slots;
  return null;
}

/** The built-in units in the rack, in chain order: not taken out, extra instances only while on. */
export function rackUnits(sheet, state) {
  const order = Array.isArray(state.effectOrder) && state.effectOrder.length ? state.effectOrder : sheet.effects;
  const removed = new Set(rack.removed);
  return order.filter((key) => {
    if (removed.has(key)) return false;
    if (!sheet.isExtraInstance(key)) return true;
    const sw = sheet.onSwitch(key);
    const v = sw ? state.params[sw.id] : null;
    return typeof v === "number" && (sw.inverted ? v < 0.5 : v >= 0.5);
  }).map((key) => ({ key, name: sheet.unitNames(key).longName }));
}

export class HostedRackInfo extends Listened {
  constructor() {
    super();
    this.slots = readListing([]).slots;
    this.buses = [];
    this.known = false;
    this.error = "";
    this.busy = 0;
    this.askedAt = -Infinity;
  }

  follow(store) {
    store.subscribe(() => {
      if (this.busy === 0 && performance.now() - this.askedAt >= refreshEveryMs) this.refresh();
    });
  }

  take(answer) {
    const listing = listingOf(answer);
    if (!listing) return false;
    const read = readListing(listing);
    this.slots = read.slots;
    this.buses = read.buses;
    this.known = true;
    return true;
  }

  async refresh() {
    this.askedAt = performance.now();
    if (this.take(await hostCall("slots"))) this.notify();
  }

  /** Slots holding a plug-in, in the rack's processing order. */
  used() {
    return this.slots.filter((s) => !s.empty).sort((a, b) => a.order - b.order || a.slot - b.slot);
  }

  firstFree() {
    const free = this.slots.find((s) => s.empty);
    return free ? free.slot : -1;
  }

  bus(index) {
    return this.buses.find((b) => b.bus === index) || null;
  }

  /** Runs one host operation that edits the rack. The answer's listing is taken; a refusal
      (`ok` false, or no answer at all) keeps its error text in `error` and returns null. */
  async edit(operation, payload, what = "The plug-in host") {
    this.busy += 1;
    let answer;
    try {
      answer = await hostCall(operation, payload);
    } finally {
      this.busy -= 1;
    }
    this.take(answer);
    if (answer === undefined || answer === null || answer === false) {
      this.error = `${what} did not answer. Try again.`;
    } else if (answer && typeof answer === "object" && !Array.isArray(answer) && answer.ok === false) {
      this.error = text(answer.error) || `${what} refused the change.`;
    } else {
      this.error = "";
    }
    this.askedAt = performance.now();
    this.notify();
    return this.error ? null : answer;
  }

  showError(message) {
    this.error = message;
    this.notify();
  }
}

export const hosted = new HostedRackInfo();
