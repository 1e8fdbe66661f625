// The rack page's edits that go through the editor's host function, checked through it: units
// taken out, put back and switched off, the sends each unit feeds, the sends' names and order,
// and a control's value as the processor's parameter list reports it.

import { test } from "node:test";
import assert from "node:assert/strict";
import { until } from "../support/browser.mjs";
import { rig, useRackPage, openRackPage, awaitValue, actionsSince, openUnit, hostCall } from "./rackpage.mjs";

useRackPage("racksends");

test("a unit taken out of the rack is listed and comes back", async () => {
  await openRackPage();
  const key = "tape";
  await rig.page.hover(`.tile[data-key="${key}"]`);
  await rig.page.click(`.tile[data-key="${key}"] .tile__remove`);
  await until("the unit to be taken out", async () => (await hostCall("removedModules")).includes(key));
  await until("its tile to go", async () => (await rig.page.$(`.tile[data-key="${key}"]`)) === null);
  assert.ok((await rig.page.$$eval(".removed__item span", (all) => all.map((n) => n.textContent))).includes("Tape"));
  await awaitValue("tape_on", (v) => v < 0.5, "the unit to stop");

  await rig.page.click(`.removed__item button[aria-label="Put Tape Machine back"]`);
  await until("the unit to be back", async () => !(await hostCall("removedModules")).includes(key));
  await awaitValue("tape_on", (v) => v >= 0.5, "the unit to play again");
  await until("its tile to return", async () => (await rig.page.$(`.tile[data-key="${key}"]`)) !== null);
});

test("switching a unit off goes through the host function and keeps it in the rack", async () => {
  await openRackPage();
  const key = await rig.page.$eval(".tile.tile--on:not([data-key='pitch'])", (t) => t.dataset.key);
  const onId = await rig.page.evaluate((k) => window.__kivPage.sheet.onSwitch(k).id, key);
  const from = rig.host.lines.length;
  await rig.page.click(`.tile[data-key="${key}"] .tile__power`);
  await awaitValue(onId, (v) => v < 0.5, `${key} to switch off`);
  assert.ok(!actionsSince(from).some((a) => a.id === onId), "no page action set the switch");
  assert.ok(!(await hostCall("removedModules")).includes(key));
  assert.ok(await rig.page.$(`.tile[data-key="${key}"]`));
});

test("a tile picks its unit's send, and the send shows it", async () => {
  await openRackPage();
  const key = "verb224";
  await rig.page.selectOption(`.tile[data-key="${key}"] .tile__send`, "2");
  await until("the unit on send 2", async () => (await hostCall("sendGroups"))[key] === 2);
  await until("send 2 to list it", async () => (await rig.page.textContent('.send[data-bus="2"] .send__members')).includes("224"));
  await rig.page.selectOption(`.tile[data-key="${key}"] .tile__send`, "0");
  await until("the unit back on the main chain", async () => (await hostCall("sendGroups"))[key] === undefined);
});

test("sends are renamed and reordered", async () => {
  await openRackPage();
  const name = rig.page.locator('.send[data-bus="1"] .send__name');
  await name.fill("Slap <i>room</i>");
  await name.press("Enter");
  await until("the new name", async () => (await hostCall("sendLayout")).names[0] === "Slap <i>room</i>");
  assert.equal(await rig.page.$$eval(".send__name", (all) => all[0].value), "Slap <i>room</i>");
  await rig.page.selectOption('.tile[data-key="comp"] .tile__send', { label: "Slap <i>room</i>" });
  await until("the unit on the renamed send", async () => (await hostCall("sendGroups")).comp === 1);
  await rig.page.selectOption('.tile[data-key="comp"] .tile__send', "0");

  await rig.page.click('.send[data-bus="1"] button[aria-label="Move send 1 right"]');
  await until("the new order", async () => JSON.stringify((await hostCall("sendLayout")).order) === "[2,1,3,4]");
  assert.deepEqual(await rig.page.$$eval(".send", (all) => all.map((s) => s.dataset.bus)), ["2", "1", "3", "4"]);
});

test("a typed value lands in the processor's parameter list", async () => {
  await openRackPage();
  await openUnit("comp");
  const id = "comp_threshold_db";
  const knob = rig.page.locator(`.knob[data-param="${id}"]`);
  await knob.focus();
  await rig.page.keyboard.press("Enter");
  await knob.locator("input").fill("-24");
  await knob.locator("input").press("Enter");
  const row = await until("the parameter list to show it", async () => {
    const list = await hostCall("allParams");
    const found = list && Array.isArray(list.builtin) ? list.builtin.find((p) => p.id === id) : null;
    return found && /-24/.test(found.text) ? found : null;
  });
  assert.match(row.text, /-24/);
});
