// The rack page against the real processor playing the test vocal: the chain tiles, the meters,
// the opened unit's controls (drag, keys, wheel, typed values, default, undo), reordering, the
// interface mode and hints, and the page at the smallest and largest editor sizes.

import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { buildFolderOf, until } from "../support/browser.mjs";
import {
  rig, useRackPage, openRackPage, pushedValue, awaitValue, actionsSince, openUnit, specOf,
  designSize, smallestSize,
} from "./rackpage.mjs";

useRackPage("rack");

const near = (a, b, tolerance = 1e-3) => typeof a === "number" && Math.abs(a - b) <= tolerance;

test("the chain shows the processor's units in chain order, with moving meters", async () => {
  await openRackPage();
  const { shown, order } = await rig.page.evaluate(() => ({
    shown: Array.from(document.querySelectorAll(".tile")).map((t) => t.dataset.key),
    order: window.__kivPage.store.state.effectOrder,
  }));
  assert.equal(order.length, 75);
  assert.ok(shown.length >= 24, `${shown.length} tiles`);
  assert.deepEqual(shown, order.filter((key) => shown.includes(key)), "tiles follow the effect order");
  assert.equal(await rig.page.textContent('.tile[data-key="comp"] .tile__name'), "1176");

  // The vocal plays: the input and output readings move from push to push.
  const readings = new Set();
  await until("the input meter to move", async () => {
    readings.add(await rig.page.getAttribute(".levels__row .meter", "aria-valuenow"));
    return readings.size >= 3;
  }, 10000, 50);
  const peak = await until("an output peak", () => rig.page.evaluate(() => window.__kivPage.store.state.peak > 0.001));
  assert.ok(peak);
  assert.deepEqual(rig.pageErrors, []);
});

test("a knob drag is one gesture and one undo step, and Ctrl+Z undoes it", async () => {
  await openRackPage();
  await openUnit("comp");
  const id = "comp_threshold_db";
  const before = await pushedValue(id);
  const knob = rig.page.locator(`.knob[data-param="${id}"]`);
  const box = await knob.locator(".knob__dial").boundingBox();
  const from = rig.host.lines.length;
  await rig.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await rig.page.mouse.down();
  for (let step = 1; step <= 8; ++step) await rig.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + step * 8);
  await rig.page.mouse.up();

  const actions = await until("the gesture's end", () => {
    const all = actionsSince(from).filter((a) => a.id === id);
    return all.some((a) => a.action === "gestureEnd") ? all : null;
  });
  assert.equal(actions[0].action, "gestureBegin");
  assert.equal(actions.at(-1).action, "gestureEnd");
  const moves = actions.slice(1, -1);
  assert.ok(moves.length >= 1);
  assert.ok(moves.every((a) => a.action === "effectParameter" && a.type === "setParameter"));
  const last = moves.at(-1).value;
  assert.ok(last < before - 1, `dragged from ${before} to ${last}`);
  await awaitValue(id, (v) => near(v, last, 0.01), "the processor to take the last value");

  await rig.page.keyboard.press("Control+z");
  await awaitValue(id, (v) => near(v, before), "one undo to restore the threshold");
});

test("keys, the wheel, a typed value and a double-click set a control", async () => {
  await openRackPage();
  await openUnit("comp");
  const id = "comp_attack_ms";
  const spec = await specOf(id);
  const knob = rig.page.locator(`.knob[data-param="${id}"]`);

  await knob.focus();
  const start = await pushedValue(id);
  await rig.page.keyboard.press("End");
  await awaitValue(id, (v) => near(v, spec.max), "End to reach the maximum");
  await rig.page.keyboard.press("ArrowDown");
  const down = await awaitValue(id, (v) => v < spec.max, "an arrow key to step down");
  // One key step is 1% of the knob's travel, which follows the parameter's skew.
  const travel = Math.pow((down - spec.min) / (spec.max - spec.min), spec.skew);
  assert.ok(Math.abs(travel - 0.99) < 0.002, `one key step moved the knob to ${travel}`);

  await knob.hover();
  await rig.page.mouse.wheel(0, 100);
  await awaitValue(id, (v) => v < down, "the wheel to turn it down");

  await rig.page.keyboard.press("Enter");
  const input = knob.locator("input");
  await input.fill("12.5");
  await input.press("Enter");
  await awaitValue(id, (v) => near(v, 12.5, spec.step), "the typed value");

  await knob.locator(".knob__dial").dblclick();
  await awaitValue(id, (v) => near(v, spec.def, spec.step), "the default after a double-click");
  assert.notEqual(start, undefined);
});

test("a switch and a menu set their parameters, and reset puts the unit back", async () => {
  await openRackPage();
  await openUnit("comp");
  const switchId = "comp_auto_makeup";
  const before = await pushedValue(switchId);
  await rig.page.click(`.switch__button[data-param="${switchId}"]`);
  await awaitValue(switchId, (v) => (v >= 0.5) !== (before >= 0.5), "the switch to flip");

  const menus = await rig.page.$$eval(".menu__select", (all) => all.map((m) => m.dataset.param));
  if (menus.length) {
    const menu = rig.page.locator(`.menu__select[data-param="${menus[0]}"]`);
    const options = await menu.locator("option").evaluateAll((all) => all.map((o) => o.value));
    const current = String(Math.round(await pushedValue(menus[0])));
    const other = options.find((v) => v !== current);
    await menu.selectOption(other);
    await awaitValue(menus[0], (v) => Math.round(v) === Number(other), "the menu choice");
  }

  await rig.page.click("text=Reset unit");
  const spec = await specOf(switchId);
  await awaitValue(switchId, (v) => near(v, spec.def), "reset to give the default back");
});

test("knobs picked together move as one transaction, undone in one step", async () => {
  await openRackPage();
  await openUnit("tape");
  const knobs = await rig.page.$$eval("#module .knob", (all) => all.slice(0, 2).map((k) => k.dataset.param));
  assert.equal(knobs.length, 2);
  const before = await Promise.all(knobs.map(pushedValue));
  for (const id of knobs) await rig.page.click(`.knob[data-param="${id}"] .knob__dial`, { modifiers: ["Control"] });

  const box = await rig.page.locator(`.knob[data-param="${knobs[0]}"] .knob__dial`).boundingBox();
  const from = rig.host.lines.length;
  await rig.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await rig.page.mouse.down();
  for (let step = 1; step <= 6; ++step) await rig.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - step * 10);
  await rig.page.mouse.up();

  await Promise.all(knobs.map((id, i) => awaitValue(id, (v) => v !== before[i], `${id} to move`)));
  const sent = actionsSince(from);
  const transactions = sent.filter((a) => a.action === "transaction");
  assert.equal(transactions.length, 1);
  assert.deepEqual(transactions[0].edits.map((e) => e.id).sort(), knobs.slice().sort());
  assert.ok(!sent.some((a) => a.action === "gestureBegin"));

  await rig.page.keyboard.press("Control+z");
  await Promise.all(knobs.map((id, i) => awaitValue(id, (v) => near(v, before[i]), `${id} back after one undo`)));
});

test("dragging a tile reorders the chain", async () => {
  await openRackPage();
  const shown = await rig.page.$$eval(".tile", (all) => all.map((t) => t.dataset.key));
  // The second and fourth tiles: the pitch corrector may stay at the head of the chain.
  const [, first, , third] = shown;
  const source = await rig.page.locator(`.tile[data-key="${third}"]`).boundingBox();
  const target = await rig.page.locator(`.tile[data-key="${first}"]`).boundingBox();
  await rig.page.mouse.move(source.x + 30, source.y + 10);
  await rig.page.mouse.down();
  for (let step = 1; step <= 10; ++step)
    await rig.page.mouse.move(source.x + 30 + (target.x + 10 - source.x - 30) * step / 10, source.y + 10 + (target.y + 10 - source.y - 10) * step / 10);
  await rig.page.mouse.up();

  await until("the processor's order to put the fourth unit before the second", () => rig.page.evaluate(([moved, was]) => {
    const order = window.__kivPage.store.state.effectOrder;
    return order.indexOf(moved) < order.indexOf(was);
  }, [third, first]));
  await until("the tiles to show it", async () => {
    const now = await rig.page.$$eval(".tile", (all) => all.map((t) => t.dataset.key));
    return now.indexOf(third) === shown.indexOf(first);
  });

  // Keyboard: Alt+→ moves the focused tile one place on.
  await rig.page.locator(`.tile[data-key="${third}"]`).focus();
  await rig.page.keyboard.press("Alt+ArrowRight");
  await until("the keyboard move", () => rig.page.evaluate(([moved, was]) => {
    const order = window.__kivPage.store.state.effectOrder;
    return order.indexOf(moved) > order.indexOf(was);
  }, [third, first]));
});

test("a tile's switch turns its unit on", async () => {
  await openRackPage();
  const off = await rig.page.$eval(".tile:not(.tile--on)", (t) => t.dataset.key);
  const onId = await rig.page.evaluate((key) => window.__kivPage.sheet.onSwitch(key).id, off);
  await rig.page.click(`.tile[data-key="${off}"] .tile__power`);
  await awaitValue(onId, (v) => v >= 0.5, `${off} to switch on`);
  await until("the tile to show it", () => rig.page.$eval(`.tile[data-key="${off}"]`, (t) => t.classList.contains("tile--on")));
});

test("simple and full modes, and hints", async () => {
  await openRackPage();
  await openUnit("pitch");
  await rig.page.click('#mode [data-mode="simple"]');
  await until("simple mode", () => rig.page.evaluate(() => window.__kivPage.store.state.uiMode === "simple"));
  await until("fewer controls", async () => (await rig.page.$$("#module .control")).length <= 8);
  await rig.page.click('#mode [data-mode="normal"]');
  await until("full mode", () => rig.page.evaluate(() => window.__kivPage.store.state.uiMode === "normal"));
  await until("every control", async () => (await rig.page.$$("#module .control")).length > 8);

  const hints = await rig.page.evaluate(() => window.__kivPage.store.state.hintsEnabled);
  await rig.page.click("#hints");
  await until("hints to flip", () => rig.page.evaluate((was) => window.__kivPage.store.state.hintsEnabled === !was, hints));
  assert.equal(await rig.page.isVisible("#hintbar"), !hints);
  await rig.page.click("#hints");
  await until("hints back", () => rig.page.evaluate((was) => window.__kivPage.store.state.hintsEnabled === was, hints));
});

test("values that arrive as null read as no reading", async () => {
  await openRackPage();
  await rig.host.ask("showing 0", /^showing 0$/);
  try {
    const push = { selectedEffect: "comp", meters: { comp: { inputDb: null, outputDb: null, reductionDb: null } }, peak: null, latencyMs: null };
    await rig.host.ask(`emit plimFxState ${JSON.stringify(push)}`, /^emitted plimFxState$/);
    await until("the null push", () => rig.page.evaluate(() => window.__kivPage.store.state.peak === null));
    assert.equal(await rig.page.textContent('.tile[data-key="comp"] .tile__reading-text'), "no reading");
    assert.equal(await rig.page.textContent(".latency__total"), "no reading");
    assert.deepEqual(rig.pageErrors, []);
  } finally {
    await rig.host.ask("showing auto", /^showing auto$/);
  }
});

test("the page fits the smallest and the largest editor sizes", async () => {
  const folder = buildFolderOf(process.env.ZURI_TEST_HOST);
  for (const size of [smallestSize, designSize]) {
    await rig.page.setViewportSize(size);
    await openRackPage();
    await openUnit("comp");
    const box = await rig.page.locator("#app").boundingBox();
    assert.ok(near(box.width, size.width, 1.5) && box.height <= size.height + 1.5, JSON.stringify(box));
    await rig.page.screenshot({ path: join(folder, `rack-page-${size.width}x${size.height}.png`) });
  }
  await rig.page.setViewportSize(designSize);

  // The corner grip asks the editor for a new scale.
  const from = rig.host.lines.length;
  await rig.page.locator("#resize-grip").focus();
  await rig.page.keyboard.press("ArrowDown");
  await until("a resize action", () => actionsSince(from).some((a) => a.action === "resize" && near(a.scale, 0.95, 0.001)));
});
