// The preset bar and its browser against the real processor and editor: the browser's list is the
// editor's own preset table, search and section filters narrow it, a load runs under the page's
// overlay with its token, the assistant's loads get their overlay before the editor loads, the
// replace banner is answered both ways, a switch can be undone and redone, and live or mixing
// mode and the reset reach the processor.

import { test } from "node:test";
import assert from "node:assert/strict";
import { until } from "../support/browser.mjs";
import { rig, useRackPage, openRackPage, actionsSince, awaitValue, pushedValue } from "./rackpage.mjs";

useRackPage("presets");

/** The editor's own table: the basic presets, then the browser rows. */
async function nativeTable() {
  const [, json] = await rig.host.ask("presets", /^presets (.*)$/);
  return JSON.parse(json);
}

async function openBrowser() {
  if (await rig.page.isHidden("#preset-drawer")) await rig.page.click("#preset-browse");
  await rig.page.waitForSelector("#preset-drawer:not([hidden])");
  await rig.page.click('.drawer__tab[data-tab="catalogue"]');
}

/** The ids of the rows the browser shows, in order. */
function shownIds() {
  return rig.page.evaluate(() => Array.from(document.querySelectorAll("#preset-list .preset-row:not([hidden])")).map((r) => r.dataset.id));
}

async function search(text) {
  await rig.page.fill("#preset-search", text);
}

async function filterBy(section) {
  await rig.page.click(`#preset-filters .chip[data-section="${section}"]`);
}

/** The first action named `name` the editor received from host line `from` on. */
function awaitAction(from, name, what) {
  return until(what || `the page action ${name}`, () => actionsSince(from).find((a) => a.action === name) || null);
}

/** Starts recording, in the page, every host-function call it sends: [operation, payload, whether
    the loading overlay was on screen at that moment]. */
function recordHostCalls() {
  return rig.page.evaluate(() => {
    const backend = window.__JUCE__.backend;
    window.__hostCalls = [];
    if (backend.__recording) return;
    backend.__recording = true;
    const emit = backend.emitEvent.bind(backend);
    backend.emitEvent = (id, payload) => {
      if (id === "__juce__invoke" && payload && payload.name === "kivHost")
        window.__hostCalls.push([payload.params[0], payload.params[1], !document.querySelector("#preset-overlay").hidden]);
      return emit(id, payload);
    };
  });
}

function recordedHostCalls(operation) {
  return rig.page.evaluate((op) => window.__hostCalls.filter(([name]) => name === op), operation);
}

const fold = (text) => text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();

test("the browser lists exactly the editor's preset table, in its order", async () => {
  await openRackPage();
  const native = await nativeTable();
  assert.equal(native.length, 25 + 165, "the 25 basic presets and the 165 browser rows");
  await openBrowser();
  await search("");
  await filterBy("all");
  assert.deepEqual(await shownIds(), native.map((row) => row[0]));

  // Each row shows the table's name; variants name their main preset.
  const rows = await rig.page.evaluate(() => Array.from(document.querySelectorAll("#preset-list .preset-row")).map((r) => ({
    id: r.dataset.id, section: r.dataset.section, name: r.querySelector(".preset-row__name").textContent,
    meta: r.querySelector(".preset-row__meta").textContent,
  })));
  const names = new Map(native.map(([id, name]) => [id, name]));
  rows.forEach((row, i) => {
    const [id, name, section, parent] = native[i];
    assert.deepEqual([row.id, row.name, row.section], [id, name, section]);
    if (parent) assert.ok(row.meta.endsWith(names.get(parent)), `${id} names ${parent}`);
  });

  // The section filters are the table's sections, each with its count.
  const chips = await rig.page.evaluate(() => Array.from(document.querySelectorAll("#preset-filters .chip")).map((c) =>
    [c.dataset.section, Number(c.querySelector(".chip__count").textContent)]));
  const sections = [...new Set(native.map((row) => row[2]))];
  assert.deepEqual(chips, [["all", native.length], ...sections.map((s) => [s, native.filter((row) => row[2] === s).length])]);
  assert.deepEqual(rig.pageErrors, []);
});

test("search and the section filters narrow the list", async () => {
  await openRackPage();
  const native = await nativeTable();
  const parentName = new Map(native.map(([id, name]) => [id, name]));
  const hay = ([id, name, , parent]) => fold(`${name} ${parent ? parentName.get(parent) : ""} ${id}`);
  await openBrowser();

  const cases = [
    { query: "glass hours", section: "all" },
    { query: "Studio", section: "all" },
    { query: "", section: "Studio" },
    { query: "dark", section: "Studio" },
    { query: "adlib", section: "Adlibs" },
    { query: "ZOË", section: "all" },
    { query: "", section: "Basics" },
  ];
  for (const { query, section } of cases) {
    await filterBy(section);
    await search(query);
    const words = fold(query).split(/\s+/).filter(Boolean);
    const expected = native.filter((row) => (section === "all" || row[2] === section)
      && words.every((w) => hay(row).includes(w) || fold(row[2]).includes(w))).map((row) => row[0]);
    const shown = await shownIds();
    assert.ok(shown.length > 0 && shown.length < native.length, `"${query}" in ${section} shows ${shown.length}`);
    assert.deepEqual(shown, expected, `"${query}" in ${section}`);
    assert.equal(await rig.page.textContent("#preset-count"), `${shown.length} of ${native.length}`);
  }

  // Nothing matches: the list is empty and says so; the arrow key leads from the box into the list.
  await filterBy("all");
  await search("qqq zzz");
  assert.deepEqual(await shownIds(), []);
  assert.ok(await rig.page.isVisible(".preset-browser__empty"));
  await search("vintage");
  await rig.page.press("#preset-search", "ArrowDown");
  assert.equal(await rig.page.evaluate(() => document.activeElement.closest(".preset-row")?.dataset.id), "vintage");
  await rig.page.keyboard.press("Escape");
  await until("the browser to close", () => rig.page.isHidden("#preset-drawer"));
});

test("a preset picked in the browser loads under the overlay with its own token", async () => {
  await openRackPage();
  await openBrowser();
  await search("dark r&b");
  // Record whether the overlay was on screen when the page sent the load.
  await rig.page.evaluate(() => {
    const backend = window.__JUCE__.backend;
    const emit = backend.emitEvent.bind(backend);
    window.__overlayAtLoad = [];
    backend.emitEvent = (id, payload) => {
      if (id === "plimFxAction" && payload && payload.action === "preset")
        window.__overlayAtLoad.push(!document.querySelector("#preset-overlay").hidden);
      return emit(id, payload);
    };
  });
  const from = rig.host.lines.length;
  await rig.page.click('.preset-row[data-id="basics.dark-rnb-vocal"] button');
  const sent = await awaitAction(from, "preset");
  assert.equal(sent.id, "basics.dark-rnb-vocal");
  assert.equal(sent.display, "Dark R&B Vocal");
  assert.match(sent.loadToken, /^p\d+$/);
  assert.deepEqual(await rig.page.evaluate(() => window.__overlayAtLoad), [true]);
  assert.equal(await rig.page.textContent(".preset-overlay__title"), "Loading Dark R&B Vocal…");
  assert.ok(await rig.page.isHidden("#preset-drawer"), "the browser closes on a pick");

  assert.deepEqual(rig.pageErrors, []);
});

test("a picked preset really loads: the overlay ends, and the switch is undone and redone from the toast", async () => {
  await openRackPage();
  const params = () => rig.page.evaluate(() => ({ ...window.__kivPage.store.state.params }));
  const before = await params();
  await openBrowser();
  await search("clean lead");
  await rig.page.click('.preset-row[data-id="basics.clean-lead-vocal"] button');

  // The editor loads it and ends the overlay; the page offers the switch's undo.
  await until("the overlay to end", () => rig.page.isHidden("#preset-overlay"), 20000);
  await until("the switch toast", async () =>
    (await rig.page.textContent("#preset-toast .preset-toast__text")) === "Switched to Clean Lead Vocal.", 10000);
  let loaded, changed;
  await until("the preset's values in the page", async () => {
    loaded = await params();
    changed = Object.keys(before).filter((id) => Math.abs(loaded[id] - before[id]) > 1e-4);
    return changed.length > 0;
  }, 10000);

  const near = (a, b) => Math.abs(a - b) <= 1e-3 * Math.max(1, Math.abs(b));
  await rig.page.click("#preset-toast .preset-toast__action");
  await until("the rack from before the switch", async () => {
    const now = await params();
    return changed.every((id) => near(now[id], before[id]));
  }, 10000);
  assert.equal(await rig.page.textContent("#preset-toast .preset-toast__text"), "Back to what you had before Clean Lead Vocal.");

  await rig.page.click("#preset-toast .preset-toast__action");
  await until("the preset's rack again", async () => {
    const now = await params();
    return changed.every((id) => near(now[id], loaded[id]));
  }, 10000);
  assert.equal(await rig.page.textContent("#preset-toast .preset-toast__text"), "Switched to Clean Lead Vocal again.");
  assert.deepEqual(rig.pageErrors, []);
});

test("the assistant's load gets the overlay first, and the page says when it is drawn", async () => {
  await openRackPage();
  // The editor announces a queued load; the page answers with the same token once its overlay
  // is drawn, and an end with another token leaves the overlay up.
  await recordHostCalls();
  await rig.host.ask('emit kivPresetLoading {"active":true,"token":"h41","ok":true}', /^emitted kivPresetLoading$/);
  const call = await until("presetOverlayReady", async () => (await recordedHostCalls("presetOverlayReady"))[0] || null);
  assert.deepEqual(call, ["presetOverlayReady", { token: "h41" }, true]);
  assert.ok(await rig.page.isVisible("#preset-overlay"));
  await rig.host.ask('emit kivPresetLoading {"active":false,"token":"h40","ok":true,"plugins":0}', /^emitted kivPresetLoading$/);
  assert.ok(await rig.page.isVisible("#preset-overlay"), "another token's end leaves this overlay");
  await rig.host.ask('emit kivPresetLoading {"active":false,"token":"h41","ok":false,"plugins":0}', /^emitted kivPresetLoading$/);
  await until("the overlay to go", () => rig.page.isHidden("#preset-overlay"));
  assert.equal(await rig.page.textContent("#preset-toast .preset-toast__text"), "Could not load this preset.");
  assert.equal((await recordedHostCalls("presetOverlayReady")).length, 1);
});

test("the replace banner is answered both ways", async () => {
  await openRackPage();
  // Keep: the changes stay and the banner goes.
  await rig.host.ask("replace-pending basics.lofi-tape-vocal", /^replace-pending/);
  await rig.page.waitForSelector("#preset-banner:not([hidden])");
  assert.equal(await rig.page.textContent(".preset-banner__text"), "You have unsaved changes. Replace them with Lo-Fi Tape Vocal?");
  const doubler = await pushedValue("width_doubler_mix");
  let from = rig.host.lines.length;
  await rig.page.click("#preset-banner >> text=Keep my changes");
  await awaitAction(from, "keepPreset");
  await rig.page.waitForSelector("#preset-banner", { state: "hidden" });
  await until("the editor's answer", () => rig.page.evaluate(() => window.__kivPage.store.state.status === "Kept your changes."));
  assert.equal(await pushedValue("width_doubler_mix"), doubler);

  // Replace: the waiting preset loads.
  await rig.host.ask("replace-pending basics.rap-slap-vocal", /^replace-pending/);
  await rig.page.waitForSelector("#preset-banner:not([hidden])");
  from = rig.host.lines.length;
  await rig.page.click("#preset-banner >> text=Load Rap Slap Vocal");
  await awaitAction(from, "confirmPresetReplace");
  await rig.page.waitForSelector("#preset-banner", { state: "hidden" });
  await awaitValue("spool_time", (v) => Math.abs(v - 100) < 1e-3, "the slap delay of the preset");
  await awaitValue("width_doubler_mix", (v) => Math.abs(v - 0.6) < 1e-3, "the preset's doubler mix");
});

test("live or mixing mode and the reset reach the processor", async () => {
  await openRackPage();
  await rig.page.click('#processing-mode [data-mode="mixing"]');
  await until("mixing mode", () => rig.page.evaluate(() => window.__kivPage.store.state.processingMode === "mixing"));
  assert.equal(await rig.page.getAttribute('#processing-mode [data-mode="mixing"]', "aria-checked"), "true");
  await rig.page.click('#processing-mode [data-mode="live"]');
  await until("live mode", () => rig.page.evaluate(() => window.__kivPage.store.state.processingMode === "live"));

  // Reset asks once, then puts the rack back to its defaults.
  const spec = await rig.page.evaluate(() => window.__kivPage.sheet.spec("comp_ratio"));
  const moved = spec.def === spec.max ? spec.min : spec.max;
  await rig.page.evaluate((v) => window.__JUCE__.backend.emitEvent("plimFxAction", { action: "setParameter", id: "comp_ratio", value: v }), moved);
  await awaitValue("comp_ratio", (v) => v === moved);
  const from = rig.host.lines.length;
  await rig.page.click("#preset-reset");
  assert.equal((await rig.page.textContent("#preset-reset")).trim(), "Reset the rack?");
  assert.equal(actionsSince(from).filter((a) => a.action === "resetPreset").length, 0, "the first click only asks");
  await rig.page.click("#preset-reset");
  await awaitAction(from, "resetPreset");
  await awaitValue("comp_ratio", (v) => Math.abs(v - spec.def) < 1e-3, "the default ratio");
});
