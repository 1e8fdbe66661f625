// Which display a unit shows in the opened-unit panel, and the display settings taken from the
// user's preferences. Units without a display of their own keep the panel's level meters.

import { hostCall } from "../../kit/bridge.js";
import { displaySettings } from "./canvas.js";
import { EqDisplay } from "./eq.js";
import { ClipDisplay } from "./clip.js";
import { DynamicsDisplay } from "./dynamics.js";
import { TunerDisplay } from "./tuner.js";
import { CorrelationDisplay, doublerDisplay, harmoniserDisplay } from "./levels.js";
import { DelayDisplay, GhostDisplay } from "./time.js";

const makers = {
  curve: (key, sheet) => new EqDisplay(key, sheet),
  clip: (key, sheet) => new ClipDisplay(key, sheet),
  pitch: (key, sheet) => new TunerDisplay(key, sheet),
  demon: harmoniserDisplay,
  voices: doublerDisplay,
  width: (key, sheet) => new CorrelationDisplay(key, sheet),
  spool: (key, sheet) => new DelayDisplay(key, sheet),
  ghost: (key, sheet) => new GhostDisplay(key, sheet),
};
for (const kind of ["comp", "comp2", "distress", "cl1b", "tdeess", "tlim", "limiter", "e4000"])
  makers[kind] = (key, sheet) => new DynamicsDisplay(key, sheet);

/** The kinds of unit that have a display of their own. */
export const displayKinds = Object.keys(makers);

/** A new display for the unit `key`, or null when the unit has none. */
export function createDisplay(key, sheet) {
  if (typeof key !== "string") return null;
  const make = makers[key.replace(/x[234]$/, "")];
  return make ? make(key, sheet) : null;
}

let followedStore = null;

/** Keeps the display settings in step with the preferences: they are read again whenever the
    editor's preference revision moves. */
export function followDisplaySettings(store) {
  if (followedStore === store) return;
  followedStore = store;
  let seenRev;
  store.subscribe(async (state) => {
    const rev = state.prefsRev;
    if (rev === seenRev) return;
    seenRev = rev;
    const answer = await hostCall("prefs");
    const prefs = answer && typeof answer === "object" ? answer.prefs : null;
    if (!prefs || typeof prefs !== "object" || rev !== seenRev) return;
    displaySettings.lowCpu = prefs.lowCpu === true;
    displaySettings.reduceMotion = prefs.reduceMotion === true;
    document.documentElement.dataset.lowCpu = String(displaySettings.lowCpu);
    document.documentElement.dataset.reduceMotion = String(displaySettings.reduceMotion);
  });
}
