// The hosted slots on the page against the real processor and editor: a scan with the
// out-of-process scanner over Debian's zam-plugins, a plug-in loaded from the browser and then
// placed, mixed, moved, duplicated, bypassed and cleared, loads in place of a built-in unit and
// after one, a swap, and the editor's errors for a plug-in that fails to load and a full bus
// list. Every change is read back from the editor through its host function or the test host.

import { test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildFolderOf, until } from "../support/browser.mjs";
import { callCount, callsSince, hostCall, loadFromBrowser, menu, openBrowser, rig, setRange, slots, useHostedRig } from "./hostedrig.mjs";

const scanner = join(buildFolderOf(process.env.ZURI_TEST_HOST), "KIVRackScanner");
assert.ok(existsSync(scanner), `the scanner at ${scanner}`);
// Scanning allowed, through the real scanner; with a fresh home the only plug-in folder that
// exists is Debian's /usr/lib/vst3 (zam-plugins).
useHostedRig("hosted", { KIV_RACK_NO_SCAN: "0", KIV_RACK_SCANNER: scanner });
const pageErrors = rig.pageErrors;

test("a scan with the out-of-process scanner finds the zam-plugins and shows them by maker", async () => {
  await openBrowser();
  const from = await callCount();
  // The editor starts a scan of its own when it opens; while that one runs, the page follows it.
  const scanButton = rig.page.locator(".browser__scan button:text-is('Scan')");
  if (await scanButton.isEnabled()) await scanButton.click();
  // The scan runs: the page polls its progress and shows the scanner's status line.
  await until("the scan to run", async () => (await callsSince(from, "scanState")).length > 0, 20000);
  const loadButton = rig.page.locator('.browser__load[aria-label="Load ZamComp (VST3)"]');
  await loadButton.waitFor({ timeout: 90000 });
  const state = await until("the scan to end", async () => { const s = await hostCall("scanState"); return s && !s.scanning ? s : null; }, 90000);
  assert.equal(state.scanning, false);
  const catalog = await hostCall("catalog");
  const zam = catalog.makers.flatMap((m) => m.plugins.map((p) => ({ ...p, maker: m.name }))).filter((p) => /^Zam/.test(p.name) && p.format === "VST3");
  assert.ok(zam.length >= 10, `${zam.length} zam-plugins VST3s in the catalogue`);
  // Every plug-in of the catalogue is listed under its maker.
  const shown = await rig.page.$$eval(".browser__load", (all) => all.map((n) => n.getAttribute("aria-label")));
  for (const p of zam) assert.ok(shown.includes(`Load ${p.name} (VST3)`), p.name);
  const makers = await rig.page.$$eval(".browser__maker", (all) => all.map((n) => n.textContent));
  assert.ok(makers.includes(zam[0].maker), JSON.stringify(makers));

  // Search narrows the list as you type.
  await rig.page.fill(".browser__search", "zamcomp vst3");
  assert.deepEqual((await rig.page.$$eval(".browser__load .browser__name", (all) => all.map((n) => n.textContent))).sort(), ["ZamComp", "ZamCompX2"]);
  await rig.page.fill(".browser__search", "no such plug-in");
  assert.match(await rig.page.textContent(".browser__empty"), /Nothing matches/);

  // The problems view lists the plug-in folders and what failed, as the editor reports them.
  await rig.page.click(".browser [role=tab]:has-text('Problems')");
  const info = await hostCall("pluginsInfo");
  const paths = await rig.page.$$eval(".browser__path", (all) => all.map((n) => n.textContent));
  assert.deepEqual(paths, info.locations.map((l) => l.path));
  const failures = await rig.page.$$eval(".browser__fail .browser__reason", (all) => all.map((n) => n.textContent));
  assert.deepEqual(failures, info.failed.map((f) => f.reason));
  await rig.page.keyboard.press("Escape");
  await rig.page.waitForSelector(".browser", { state: "hidden" });
  assert.deepEqual(pageErrors, []);
});

test("a zam-plugins VST3 loads into a slot and is placed, mixed, moved, duplicated, bypassed and cleared", async () => {
  await loadFromBrowser("ZamComp", "slot:2");
  let listing = await until("ZamComp in slot 3", async () => { const l = await slots(); return l[2].name === "ZamComp" ? l : null; });
  const card = '.hslot[data-slot="2"]';
  assert.equal(await rig.page.textContent(`${card} .hslot__name`), "ZamComp");

  // After a built-in unit, then at the start of the chain.
  const unit = await rig.page.$eval(`${card} .hslot__place optgroup option`, (o) => o.value);
  await rig.page.selectOption(`${card} .hslot__place`, unit);
  const effects = await rig.page.evaluate(() => window.__kivPage.sheet.effects);
  listing = await until("the plug-in after the unit", async () => { const l = await slots(); return l[2].anchor >= 0 ? l : null; });
  assert.equal(effects[listing[2].anchor], unit.slice("after:".length));
  assert.equal(listing[2].replace, false);
  await rig.page.selectOption(`${card} .hslot__place`, "pre");
  listing = await until("the plug-in before the chain", async () => { const l = await slots(); return l[2].position === "pre" && l[2].anchor === -1 ? l : null; });

  // Mix.
  await setRange(`${card} .hslot__mix`, 40);
  await until("the mix at 40%", async () => Math.abs((await slots())[2].mix - 0.4) < 1e-3);
  assert.equal(await rig.page.textContent(`${card} .hslot__mix-text`), "40%");

  // Duplicate: a copy with the same plug-in in the first free slot.
  await menu(card, "Duplicate");
  listing = await until("the copy", async () => { const l = await slots(); return l.filter((s) => s.name === "ZamComp").length === 2 ? l : null; });
  const copy = listing.find((s) => s.name === "ZamComp" && s.slot !== 2).slot;
  await rig.page.waitForSelector(`.hslot[data-slot="${copy}"]`);

  // Move: the page lists the slots in processing order; moving one down swaps the two.
  const order = async () => rig.page.$$eval(".hslot", (all) => all.map((n) => Number(n.dataset.slot)));
  const first = (await order())[0];
  await menu(`.hslot[data-slot="${first}"]`, "Move down");
  await until("the new processing order", async () => (await order())[1] === first);
  listing = await slots();
  const second = (await order())[0];
  assert.ok(listing[second].order < listing[first].order, JSON.stringify([listing[second].order, listing[first].order]));

  // Bypass from the on switch.
  await rig.page.click(`${card} .hslot__power`);
  await until("the plug-in bypassed", async () => (await slots())[2].bypassed === true);
  assert.equal(await rig.page.getAttribute(`${card} .hslot__power`, "aria-checked"), "false");
  await rig.page.click(`${card} .hslot__power`);
  await until("the plug-in on again", async () => (await slots())[2].bypassed === false);

  // Clear both.
  await menu(card, "Clear slot");
  await menu(`.hslot[data-slot="${copy}"]`, "Clear slot");
  await until("an empty rack", async () => (await slots()).slice(0, 16).every((s) => s.empty));
  await until("no slot cards", async () => (await rig.page.$$(".hslot")).length === 0);
  assert.deepEqual(pageErrors, []);
});

test("a plug-in loads in place of a built-in unit or after one, and a slot's plug-in is swapped", async () => {
  const effects = await rig.page.evaluate(() => window.__kivPage.sheet.effects);
  await loadFromBrowser("ZamComp", "replace:tape");
  let listing = await until("ZamComp in place of the tape unit", async () => {
    const l = await slots();
    return l.some((s) => s.name === "ZamComp" && s.replace && effects[s.anchor] === "tape") ? l : null;
  });
  const replacing = listing.find((s) => s.name === "ZamComp").slot;
  await until("its place shown", async () =>
    (await rig.page.$eval(`.hslot[data-slot="${replacing}"] .hslot__place`, (select) => select.selectedOptions[0].textContent)).startsWith("In place of"));

  await loadFromBrowser("ZamGate", "after:comp");
  listing = await until("ZamGate after the 1176", async () => {
    const l = await slots();
    return l.some((s) => s.name === "ZamGate" && !s.replace && effects[s.anchor] === "comp") ? l : null;
  });

  // Swap: the slot's menu opens the browser aimed at that slot.
  await menu(`.hslot[data-slot="${replacing}"]`, "Swap plug-in…");
  await rig.page.waitForSelector(".browser:not([hidden])");
  assert.equal(await rig.page.textContent(".browser__title"), "Swap the plug-in");
  assert.equal(await rig.page.$eval(".browser__target", (select) => select.value), `slot:${replacing}`);
  await rig.page.fill(".browser__search", "ZamEQ2");
  await rig.page.click('.browser__load[aria-label="Load ZamEQ2 (VST3)"]');
  await until("ZamEQ2 swapped in", async () => (await slots())[replacing].name === "ZamEQ2");
  // The swapped-in plug-in's editor opens over the spot.
  await until("its face spot", async () => (await rig.page.getAttribute(".face-spot", "data-slot")) === String(replacing));
  await rig.page.click(".face-spot__header button:text-is('Close')");

  for (const s of (await slots()).filter((e) => e.slot < 16 && !e.empty)) await menu(`.hslot[data-slot="${s.slot}"]`, "Clear slot");
  await until("an empty rack", async () => (await slots()).slice(0, 16).every((s) => s.empty));
  assert.deepEqual(pageErrors, []);
});

test("a plug-in that fails to load and a full bus list show the editor's error, and the page stays usable", async () => {
  // A catalogue entry whose file has gone since the scan: the load fails with the editor's text.
  const gone = mkdtempSync(join(tmpdir(), "zuri-web-gone-"));
  cpSync("/usr/lib/vst3/ZamGate.vst3", join(gone, "ZamGate.vst3"), { recursive: true });
  const [, id] = await rig.host.ask(`catalog-add ${join(gone, "ZamGate.vst3")}`, /^catalog-(?:added (\S+)|failed)$/);
  assert.ok(id, "the copy was catalogued");
  await openBrowser();
  await rig.page.fill(".browser__search", "ZamGate");
  await rig.page.selectOption(".browser__target", "slot:0");
  await rig.page.waitForSelector(`.browser__load[data-id="${id}"]`);
  rmSync(gone, { recursive: true, force: true });
  await rig.page.click(`.browser__load[data-id="${id}"]`);
  const refused = await hostCall("load", { slot: 0, id });
  assert.equal(refused.ok, false);
  assert.ok(refused.error.length > 0);
  await until("the browser to show the error", async () => (await rig.page.textContent(".browser .hosted__alert")) === refused.error);
  assert.equal(await rig.page.textContent(".hosted-rack .hosted__alert"), refused.error);
  await rig.page.keyboard.press("Escape");

  // Eight buses fill the list; the ninth is refused with the editor's own text.
  await rig.page.click(".hosted__tabs [role=tab]:has-text('Buses')");
  await rig.page.selectOption(".hosted__newbus select", "blank");
  for (let n = 1; n <= 8; ++n) {
    await rig.page.click(".hosted__newbus button");
    await until(`bus ${n}`, async () => (await rig.page.$$(".hbus")).length === n);
  }
  await rig.page.click(".hosted__newbus button");
  await until("the full-list error", async () => /in use/.test(await rig.page.textContent(".hosted-rack .hosted__alert")));
  const full = await hostCall("addBus", { kind: "blank" });
  assert.equal(full.ok, false);
  assert.equal(await rig.page.textContent(".hosted-rack .hosted__alert"), full.error);

  // Still usable: a real plug-in loads, and the error line goes.
  await rig.page.click(".hosted__tabs [role=tab]:has-text('Slots')");
  await loadFromBrowser("ZamComp", "slot:0");
  await until("ZamComp in slot 1", async () => (await slots())[0].name === "ZamComp");
  assert.equal(await rig.page.isHidden(".hosted-rack .hosted__alert"), true);
  await menu('.hslot[data-slot="0"]', "Clear slot");
  for (let bus = 0; bus < 8; ++bus) await hostCall("busDelete", { bus });
  await until("no buses", async () => (await slots()).length === 16);
  await until("slot 1 empty", async () => (await slots())[0].empty);
});
