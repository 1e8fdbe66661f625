// Preset loading from the page, in headless Chromium against the test host (the real processor
// playing the test vocal and the real editor): the loading overlay's handshake with the editor's
// timer, the replies and events of each way a preset loads, the undo of a switch, and the reload
// that follows the "Third Party Plugins" setting. Actions and host calls go through the page's
// own bridge.

import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { until } from "../support/browser.mjs";
import { rig, useRackPage, openRackPage, hostCall } from "./rackpage.mjs";

useRackPage("presets");

/** Runs before the page's scripts: keeps every preset event the editor sends, and lets a test
    hold back the page's own answer to the loading overlay, so that the editor's timer loads. */
function watchPresetEvents() {
  window.__presetEvents = [];
  window.__holdOverlay = false;
  let juce;
  Object.defineProperty(window, "__JUCE__", {
    configurable: true,
    get() { return juce; },
    set(value) {
      juce = value;
      const backend = value.backend;
      for (const name of ["kivPresetLoading", "kivPresetSwitch", "kivAgentHistory"])
        backend.addEventListener(name, (payload) => window.__presetEvents.push({ name, payload }));
      const add = backend.addEventListener.bind(backend);
      backend.addEventListener = (name, fn) => (name === "kivPresetLoading"
        ? add(name, (payload) => { if (!window.__holdOverlay) fn(payload); })
        : add(name, fn));
    },
  });
}

let watching = false;

/** Loads the page afresh with the preset events watched from its first script on. */
async function openPage() {
  if (!watching) {
    await rig.page.addInitScript(watchPresetEvents);
    watching = true;
  }
  await openRackPage();
}

const presetEvents = (name) => rig.page.evaluate((n) => window.__presetEvents.filter((e) => e.name === n).map((e) => e.payload), name);

/** The ends of loads the page was told about for `token`. */
async function loadsEnded(token) {
  return (await presetEvents("kivPresetLoading")).filter((e) => !e.active && e.token === token);
}

/** One page action through the page's bridge. */
function send(action, payload = {}) {
  return rig.page.evaluate(async ([a, p]) => (await import("./kit/bridge.js")).sendAction(a, p), [action, payload]);
}

async function param(id) {
  const [, value] = await rig.host.ask(`param ${id}`, new RegExp(`^param ${id} (\\S+)$`));
  return Number(value);
}

async function loadGuard() {
  const [, active, holds] = await rig.host.ask("load-guard", /^load-guard (\d) (\d+)$/);
  return { active: active === "1", holds: Number(holds) };
}

/** Waits until the editor's overlay timers have all run: nothing holds the load mute any more. */
async function untilMuteReleased() {
  await until("the load mute to be released", async () => (await loadGuard()).holds === 0, 5000);
}

async function queue(id) {
  const [, token] = await rig.host.ask(`queue-preset ${id}`, /^queued (\S+)$/);
  return token;
}

const pushedState = (key) => rig.page.evaluate((k) => window.__kivPage.store.state[k], key);

test("a queued preset loads once whether the page's overlay or the editor's timer comes first", async () => {
  await openPage();

  // The page answers the moment it is told, as an overlay that draws at once would.
  const answers = await rig.page.evaluate(() => {
    window.__overlayAnswers = [];
    window.__JUCE__.backend.addEventListener("kivPresetLoading", async (e) => {
      if (e.active && !window.__holdOverlay) window.__overlayAnswers.push(await window.__kivPage.hostCall("presetOverlayReady", { token: e.token }));
    });
    return window.__overlayAnswers.length;
  });
  assert.equal(answers, 0);
  const first = await queue("basics.clean-lead-vocal");
  assert.match(first, /^h\d+$/);
  await until("the first load to end", async () => (await loadsEnded(first)).length === 1);
  await untilMuteReleased();
  assert.deepEqual(await rig.page.evaluate(() => window.__overlayAnswers), [true]);
  assert.equal((await loadsEnded(first)).length, 1);
  assert.deepEqual((await loadsEnded(first))[0], { active: false, token: first, ok: true, plugins: 0 });
  const started = (await presetEvents("kivPresetLoading")).filter((e) => e.active && e.token === first);
  assert.deepEqual(started, [{ active: true, token: first, ok: true }]);

  // Nobody answers: the timer loads, and an answer that comes after it loads nothing more.
  await rig.page.evaluate(() => { window.__holdOverlay = true; });
  const switchesBefore = (await presetEvents("kivPresetSwitch")).length;
  const second = await queue("basics.dark-rnb-vocal");
  assert.notEqual(second, first);
  await until("the timer's load to end", async () => (await loadsEnded(second)).length === 1);
  assert.equal(await hostCall("presetOverlayReady", { token: second }), true);
  assert.equal(await hostCall("presetOverlayReady", { token: first }), true);
  await untilMuteReleased();
  await hostCall("scanState"); // the posted answers have been handled before this one completes
  assert.equal((await loadsEnded(second)).length, 1);
  assert.equal((await presetEvents("kivPresetSwitch")).length, switchesBefore + 1);
  await until("the page to show the preset", async () => (await pushedState("presetId")) === "basics.dark-rnb-vocal");
  await rig.page.evaluate(() => { window.__holdOverlay = false; });
});

test("a basic preset picked in the page replies, ends its overlay and can be undone before and after", async () => {
  await openPage();
  // With Third Party Plugins on, ids outside the catalogue fail instead of resetting the rack.
  await hostCall("setPref", { key: "builtinOnly", value: false });
  await send("preset", { id: "basics.clean-lead-vocal", display: "Clean Lead Vocal", loadToken: "pick-1" });
  await until("the pick to load", async () => (await loadsEnded("pick-1")).length === 1);
  assert.deepEqual((await loadsEnded("pick-1"))[0], { active: false, token: "pick-1", ok: true, plugins: 0 });
  const firstSwitch = (await presetEvents("kivPresetSwitch")).at(-1);
  assert.equal(firstSwitch.id, "basics.clean-lead-vocal");
  assert.equal(firstSwitch.label, "Clean Lead Vocal");
  await until("the reply to show", async () => (await pushedState("status")) === "Switched to Clean Lead Vocal.");

  await send("setParameter", { id: "comp_ratio", value: 9 });
  await until("the ratio to change", async () => (await param("comp_ratio")) === 9);
  await send("preset", { id: "basics.dark-rnb-vocal", display: "Dark R&B Vocal", loadToken: "pick-2" });
  await until("the second pick to load", async () => (await loadsEnded("pick-2")).length === 1);
  const ratioAfter = await param("comp_ratio");
  assert.notEqual(ratioAfter, 9);
  const { token } = (await presetEvents("kivPresetSwitch")).at(-1);
  assert.equal(token, firstSwitch.token + 1);

  await send("restorePresetSnap", { token, which: "before" });
  await until("the state before the switch", async () => (await param("comp_ratio")) === 9);
  await until("the page to show the preset before", async () => (await pushedState("presetId")) === "basics.clean-lead-vocal");
  await send("restorePresetSnap", { token, which: "after" });
  await until("the state after the switch", async () => (await param("comp_ratio")) === ratioAfter);
  await until("the page to show the preset after", async () => (await pushedState("presetId")) === "basics.dark-rnb-vocal");

  // A basic preset that does not exist: the overlay ends with ok false and nothing is switched.
  const switches = (await presetEvents("kivPresetSwitch")).length;
  await send("preset", { id: "basics.x", loadToken: "pick-3" });
  await until("the failed pick to end", async () => (await loadsEnded("pick-3")).length === 1);
  assert.deepEqual((await loadsEnded("pick-3"))[0], { active: false, token: "pick-3", ok: false, plugins: 0 });
  assert.equal((await presetEvents("kivPresetSwitch")).length, switches);

  // Ids that name nothing, hostile text included, fail quietly; the page stays as it was.
  for (const [id, loadToken] of [["", "bad-1"], ["<img src=x onerror=alert(1)>", "bad-2"], ["store.x".repeat(3000), "bad-3"], ["store.nothing~double-9", "bad-4"]]) {
    await send("preset", { id, display: "<b>x</b>", loadToken });
    await until(`the load of ${loadToken} to end`, async () => (await loadsEnded(loadToken)).length === 1);
    assert.equal((await loadsEnded(loadToken))[0].ok, false);
  }
  assert.equal((await presetEvents("kivPresetSwitch")).length, switches);
  assert.deepEqual(rig.pageErrors, []);
});

test("switching Third Party Plugins reloads the current preset from the page", async () => {
  await openPage();
  await hostCall("setPref", { key: "builtinOnly", value: false });
  await send("preset", { id: "basics.clean-lead-vocal", display: "Clean Lead Vocal", loadToken: "reload-1" });
  await until("the pick to load", async () => (await loadsEnded("reload-1")).length === 1);
  const presetRatio = await param("comp_ratio");
  await send("setParameter", { id: "comp_ratio", value: presetRatio === 2 ? 3 : 2 });
  await until("the ratio to change", async () => (await param("comp_ratio")) !== presetRatio);

  const switches = (await presetEvents("kivPresetSwitch")).length;
  const prefs = await hostCall("setPref", { key: "builtinOnly", value: true });
  assert.equal(prefs.builtinOnly, true);
  assert.equal(await param("comp_ratio"), presetRatio);
  assert.equal((await presetEvents("kivPresetSwitch")).length, switches + 1);

  // The same value again reloads nothing.
  await send("setParameter", { id: "comp_ratio", value: presetRatio === 2 ? 3 : 2 });
  await until("the ratio to change again", async () => (await param("comp_ratio")) !== presetRatio);
  await hostCall("setPref", { key: "builtinOnly", value: true });
  assert.notEqual(await param("comp_ratio"), presetRatio);
  await hostCall("setPref", { key: "builtinOnly", value: false });
});

const zam = ["ZamEQ2", "ZamComp", "ZamGEQ31", "ZamVerb", "ZamDelay"].map((name) => `/usr/lib/vst3/${name}.vst3`);

test("a catalogue preset loads its chain of zam-plugins, and its built-in version with Third Party Plugins off", async () => {
  for (const path of zam) assert.ok(existsSync(path), `${path} is missing: zam-plugins are not installed`);
  for (const path of zam) await rig.host.ask(`catalog-add ${path}`, /^catalog-added /);
  await openPage();
  await hostCall("setPref", { key: "builtinOnly", value: false });

  const historyBefore = (await presetEvents("kivAgentHistory")).length;
  await send("preset", { id: "store.ozzo-grae-vocal-template", display: "Ozzo Grae Template", loadToken: "zam-1" });
  await until("the chain to load", async () => (await loadsEnded("zam-1")).length === 1, 30000);
  assert.deepEqual((await loadsEnded("zam-1"))[0], { active: false, token: "zam-1", ok: true, plugins: 5 });
  const names = (await hostCall("slots")).filter((s) => s && s.name).map((s) => s.name).sort();
  assert.deepEqual(names, ["ZamComp", "ZamDelay", "ZamEQ2", "ZamGEQ31", "ZamVerb"]);
  assert.ok((await presetEvents("kivAgentHistory")).length > historyBefore);
  await until("the chain report to reach the page", async () =>
    (await pushedState("presetChain"))?.message === "Loaded the exact chain (5 plugins).");

  await hostCall("setPref", { key: "builtinOnly", value: true });
  await send("preset", { id: "store.ozzo-grae-vocal-template", display: "Ozzo Grae Template", loadToken: "zam-2" });
  await until("the built-in version to load", async () => (await loadsEnded("zam-2")).length === 1, 30000);
  assert.deepEqual((await loadsEnded("zam-2"))[0], { active: false, token: "zam-2", ok: true, plugins: 0 });
  assert.deepEqual((await hostCall("slots")).filter((s) => s && s.name), []);
  await hostCall("setPref", { key: "builtinOnly", value: false });
});
