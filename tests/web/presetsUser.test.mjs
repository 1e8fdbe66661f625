// Your presets against the real processor and editor: save, a new cover (sent in JUCE's
// MemoryBlock text form, scaled first, and read back by the page), rename, load under the
// overlay, delete; hostile names shown as text; bad covers and names refused before sending; the
// editor's own failures shown on the row they concern; and the preferences that decide what the
// page shows after a load and whether covers show.

import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { until } from "../support/browser.mjs";
import { rig, useRackPage, openRackPage, actionsSince, awaitValue, hostCall, openUnit } from "./rackpage.mjs";

useRackPage("presets-user");

// Checked against a hand computation of JUCE's MemoryBlock::toBase64Encoding: bits are taken six
// at a time from the lowest bit of each byte up, through the alphabet ".A-Za-z0-9+".
test("covers are coded in JUCE's MemoryBlock text form, both ways", async () => {
  const { toJuceBase64, fromJuceBase64 } = await import("../../ui/web/js/userpresets.js");
  const cases = [
    [[], "0."],
    [[1, 2, 3], "3.AHv."],
    [[0xff], "1.+C"],
    [[0, 0, 0, 0], "4......."],
  ];
  for (const [bytes, text] of cases) {
    assert.equal(toJuceBase64(Uint8Array.from(bytes)), text, JSON.stringify(bytes));
    assert.deepEqual(Array.from(fromJuceBase64(text)), bytes, text);
  }
  const random = Uint8Array.from({ length: 999 }, (_, i) => (i * 7919 + 13) & 0xff);
  assert.deepEqual(fromJuceBase64(toJuceBase64(random)), random);
  assert.equal(fromJuceBase64("no byte count"), null);
  assert.equal(fromJuceBase64("99999999999.AAAA"), null, "a hostile byte count is refused, not allocated");
});

/** Opens the presets drawer on "Your presets". */
async function openYourPresets() {
  if (await rig.page.isHidden("#preset-drawer")) await rig.page.click("#preset-browse");
  await rig.page.click('.drawer__tab[data-tab="user"]');
  await rig.page.waitForSelector("#user-presets-pane:not([hidden])");
}

function userPresets() {
  return rig.page.evaluate(() => window.__kivPage.store.state.userPresets || []);
}

function awaitAction(from, name) {
  return until(`the page action ${name}`, () => actionsSince(from).find((a) => a.action === name) || null);
}

async function savePreset(name) {
  await openYourPresets();
  const before = (await userPresets()).map((p) => p.id);
  await rig.page.fill("#user-preset-name", name);
  await rig.page.click("#user-preset-save");
  const added = await until(`the preset ${name.slice(0, 20)} in the list`, async () =>
    (await userPresets()).find((p) => !before.includes(p.id)) || null);
  return added.id;
}

const row = (id) => `.user-preset[data-id="${id}"]`;
const rowStatus = (id) => rig.page.textContent(`${row(id)} .user-preset__status`);

/** A picture made by the page's canvas, as file bytes. */
async function pictureBytes(width, height, type = "image/png") {
  const base64 = await rig.page.evaluate(([w, h, t]) => {
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    const g = c.getContext("2d");
    g.fillStyle = "#e0a030";
    g.fillRect(0, 0, w, h);
    g.fillStyle = "#2050c0";
    g.fillRect(0, 0, w / 2, h);
    return c.toDataURL(t).split(",")[1];
  }, [width, height, type]);
  return Buffer.from(base64, "base64");
}

async function chooseCover(id, file) {
  const [chooser] = await Promise.all([rig.page.waitForEvent("filechooser"), rig.page.click(`${row(id)} >> text="Cover"`)]);
  await chooser.setFiles(file);
}

/** The user presets folder, beside the profile folder the editor names. */
async function userPresetFolder() {
  const { profilePath } = await hostCall("prefs");
  return join(dirname(dirname(dirname(profilePath))), "KIV Zuri V2", "User Presets");
}

test("a user preset round trip: save, cover, rename, load, delete", async () => {
  await openRackPage();
  const hostile = '  <img src=x onerror="window.__pwned=1">🎤 Late <b>night</b> vox  ';
  const shown = hostile.trim();

  // Save: the name is sent trimmed and shown as text.
  const ratio = await awaitValue("comp_ratio", (v) => typeof v === "number");
  let from = rig.host.lines.length;
  const id = await savePreset(hostile);
  assert.match(id, /^user\.[0-9a-f]{32}$/);
  assert.equal((await awaitAction(from, "saveUserPreset")).name, shown);
  await until("the saved status", async () => (await rig.page.textContent(".user-presets__status")) === `Saved ${shown}`);
  assert.equal(await rig.page.textContent(`${row(id)} .user-preset__name`), shown);
  assert.equal(await rig.page.locator(`${row(id)} .user-preset__name img, ${row(id)} .user-preset__name b`).count(), 0);
  assert.equal(await rig.page.evaluate(() => window.__pwned), undefined);
  await until("the saved preset to be the current one", () => rig.page.evaluate((i) => window.__kivPage.store.state.presetId === i, id));

  // Cover: a 300 x 100 picture goes out cropped and scaled, in JUCE's text form, and comes back
  // from the editor as its 128 x 128 cover, which the page decodes and shows.
  from = rig.host.lines.length;
  await chooseCover(id, { name: "wide.png", mimeType: "image/png", buffer: await pictureBytes(300, 100) });
  const icon = await awaitAction(from, "setUserPresetIcon");
  assert.equal(icon.id, id);
  assert.match(icon.data, /^data:image\/png;base64,\d+\.[A-Za-z0-9.+]+$/);
  await until("the cover in the list", async () => (await userPresets()).find((p) => p.id === id)?.cover);
  const size = await until("the cover shown", () => rig.page.evaluate((r) => {
    const img = document.querySelector(`${r} img.user-preset__image`);
    return img && img.complete && img.naturalWidth ? [img.naturalWidth, img.naturalHeight] : null;
  }, row(id)));
  assert.deepEqual(size, [128, 128]);
  await until("the cover's status", async () => (await rowStatus(id)) === "Preset updated.");

  // Covers that are no picture, or too large, never leave the page.
  const refused = [
    [{ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("just text") }, "That file is not a picture."],
    [{ name: "broken.png", mimeType: "image/png", buffer: Buffer.from("\x89PNG not really") }, "That file is not a picture the page can read."],
    [{ name: "huge.png", mimeType: "image/png", buffer: Buffer.alloc(21 * 1024 * 1024, 7) }, "That picture is too large (at most 20 MB)."],
  ];
  for (const [file, message] of refused) {
    from = rig.host.lines.length;
    await chooseCover(id, file);
    await until(`"${message}"`, async () => (await rowStatus(id)) === message);
    await rig.page.evaluate(() => new Promise((r) => setTimeout(r, 150)));
    assert.equal(actionsSince(from).filter((a) => a.action === "setUserPresetIcon").length, 0, file.name);
  }

  // Rename: 80 characters (emoji count as one each) are taken; 81 are refused by the page.
  const long = "🎤".repeat(81);
  from = rig.host.lines.length;
  await rig.page.click(`${row(id)} >> text="Rename"`);
  await rig.page.fill(`${row(id)} .user-preset__rename`, long);
  await rig.page.press(`${row(id)} .user-preset__rename`, "Enter");
  assert.equal(await rowStatus(id), "Names can be at most 80 characters.");
  assert.equal(actionsSince(from).filter((a) => a.action === "renameUserPreset").length, 0);
  await rig.page.click(`${row(id)} >> text="Rename"`);
  await rig.page.fill(`${row(id)} .user-preset__rename`, long.slice(2));
  await rig.page.press(`${row(id)} .user-preset__rename`, "Enter");
  assert.deepEqual(await awaitAction(from, "renameUserPreset"), { action: "renameUserPreset", id, name: "🎤".repeat(80) });
  await until("the new name", async () => (await userPresets()).find((p) => p.id === id)?.display === "🎤".repeat(80));
  await until("the rename's status", async () => (await rowStatus(id)) === "Preset updated.");

  // Load: another ratio first, then the preset brings the saved one back under the overlay.
  const spec = await rig.page.evaluate(() => window.__kivPage.sheet.spec("comp_ratio"));
  const other = Math.abs(ratio - spec.max) > 0.5 ? spec.max : spec.min;
  await rig.page.evaluate((v) => window.__JUCE__.backend.emitEvent("plimFxAction", { action: "setParameter", id: "comp_ratio", value: v }), other);
  await awaitValue("comp_ratio", (v) => Math.abs(v - other) < 1e-3);
  from = rig.host.lines.length;
  await rig.page.click(`${row(id)} .user-preset__name`);
  const load = await awaitAction(from, "loadUserPreset");
  assert.equal(load.id, id);
  assert.match(load.loadToken, /^u\d+$/);
  await awaitValue("comp_ratio", (v) => Math.abs(v - ratio) < 1e-3, "the saved ratio");
  await until("the overlay to go", () => rig.page.isHidden("#preset-overlay"));
  await until("the load's status", () => rig.page.evaluate(() => window.__kivPage.store.state.status === "Loaded your preset."));
  await until("the load counted in the profile", async () => (await hostCall("prefs")).usage.presets?.["🎤".repeat(80)] === 1);

  // Delete asks once, then moves the preset to the Trash.
  await openYourPresets();
  from = rig.host.lines.length;
  await rig.page.click(`${row(id)} >> text="Delete"`);
  assert.equal(await rig.page.textContent(`${row(id)} .user-preset__action--danger`), "Move to Trash?");
  assert.equal(actionsSince(from).filter((a) => a.action === "deleteUserPreset").length, 0);
  await rig.page.click(`${row(id)} .user-preset__action--danger`);
  assert.deepEqual(await awaitAction(from, "deleteUserPreset"), { action: "deleteUserPreset", id });
  await rig.page.waitForSelector(row(id), { state: "detached" });
  await until("the delete's status", async () => (await rig.page.textContent(".user-presets__status")) === "Preset moved to Trash.");
  assert.equal((await userPresets()).some((p) => p.id === id), false);
  assert.deepEqual(rig.pageErrors, []);
});

test("names are checked before sending, and the editor's failures show on their row", async () => {
  await openRackPage();
  await openYourPresets();
  for (const [name, message] of [["   ", "Give the preset a name."], ["x".repeat(81), "Names can be at most 80 characters."]]) {
    const from = rig.host.lines.length;
    await rig.page.fill("#user-preset-name", name);
    await rig.page.click("#user-preset-save");
    assert.equal(await rig.page.textContent(".user-presets__status"), message);
    assert.equal(actionsSince(from).filter((a) => a.action === "saveUserPreset").length, 0);
  }

  // The preset's file goes away behind the page's back (another window, the Finder): rename and
  // delete fail in the editor, and its words show on the row.
  const id = await savePreset("Vanishing act");
  const file = join(await userPresetFolder(), `${id.slice(5)}.plimpreset`);
  assert.ok(existsSync(file), file);
  rmSync(file);
  await rig.page.click(`${row(id)} >> text="Rename"`);
  await rig.page.fill(`${row(id)} .user-preset__rename`, "Still here?");
  await rig.page.press(`${row(id)} .user-preset__rename`, "Enter");
  await until("the rename's failure", async () => (await rowStatus(id)) === "Could not update preset.");
  await rig.page.click(`${row(id)} >> text="Delete"`);
  await rig.page.click(`${row(id)} .user-preset__action--danger`);
  await until("the delete's failure", async () => (await rowStatus(id)) === "Could not delete preset.");
  assert.ok(await rig.page.evaluate(() => document.querySelector(".user-preset__status.is-error") !== null));

  // Refresh reads the folder again: the row is gone.
  await rig.page.click("#user-preset-refresh");
  await rig.page.waitForSelector(row(id), { state: "detached" });
});

test("after a load the page opens the first unit, keeps the open one, or keeps the browser", async () => {
  await openRackPage();
  const id = await savePreset("After load");
  const load = async () => {
    await openYourPresets();
    const from = rig.host.lines.length;
    await rig.page.click(`${row(id)} .user-preset__name`);
    await awaitAction(from, "loadUserPreset");
    await until("the overlay to go", () => rig.page.isHidden("#preset-overlay"));
  };
  const selected = () => rig.page.evaluate(() => window.__kivPage.store.state.selectedEffect);
  const setPref = (key, value) => rig.page.evaluate(([k, v]) => window.__kivPage.prefs.set(k, v), [key, value]);

  await setPref("presetLoad", "keep");
  await rig.page.keyboard.press("Escape");
  await openUnit("comp");
  await load();
  await until("the compressor to stay open", async () => (await selected()) === "comp" && rig.page.isHidden("#preset-drawer"));

  await setPref("presetLoad", "first");
  await load();
  const first = await rig.page.evaluate(() => (document.querySelector(".chain__tiles .tile--on[data-key]") || document.querySelector(".chain__tiles .tile[data-key]")).dataset.key);
  await until(`the first unit (${first}) to open`, async () => (await selected()) === first);
  assert.ok(await rig.page.isHidden("#preset-drawer"));

  await setPref("presetLoad", "drawer");
  await load();
  assert.ok(await rig.page.isVisible("#preset-drawer"), "the browser stays open");
  await setPref("presetLoad", "first");
});

test("covers show only while the covers preference is on", async () => {
  await openRackPage();
  const id = await savePreset("Covered");
  await chooseCover(id, { name: "square.png", mimeType: "image/png", buffer: await pictureBytes(64, 64) });
  await until("the cover shown", () => rig.page.isVisible(`${row(id)} img.user-preset__image`));
  const setPref = (key, value) => rig.page.evaluate(([k, v]) => window.__kivPage.prefs.set(k, v), [key, value]);
  await setPref("presetCovers", false);
  await until("the cover hidden", () => rig.page.isHidden(`${row(id)} img.user-preset__image`));
  assert.equal((await hostCall("prefs")).prefs.presetCovers, false);
  await setPref("presetCovers", true);
  await until("the cover back", () => rig.page.isVisible(`${row(id)} img.user-preset__image`));
});
