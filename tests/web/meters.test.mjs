// The page's level meters against the real processor: a meter moves in whole device pixels of
// its length and leaves the page alone while what it shows stays the same, bad readings show an
// empty meter, and a chain tile scrolled out of view keeps its readings aside until it is seen
// again, when it shows the latest ones.

import { test } from "node:test";
import assert from "node:assert/strict";
import { until } from "../support/browser.mjs";
import { rig, useRackPage, openRackPage, designSize } from "./rackpage.mjs";

useRackPage("meters");

/** A page at `scale` device pixels per CSS pixel with one 40 px vertical meter on top. */
async function meterPage(scale) {
  const page = await rig.browser.newPage({ viewport: designSize, deviceScaleFactor: scale });
  await page.goto(rig.pageUrl);
  await until("the page's scripts", () => page.evaluate(() => !!window.__kivPage));
  await page.evaluate(async () => {
    const { Meter } = await import("./js/meters.js");
    const meter = new Meter("Test meter", "v");
    meter.node.style.cssText = "position:fixed;left:20px;top:20px;height:40px;z-index:100";
    document.body.append(meter.node);
    const styles = [];
    new MutationObserver((list) => {
      for (const m of list) if (m.attributeName === "style") styles.push(m.target === meter.bar ? "bar" : "peak");
    }).observe(meter.node, { subtree: true, attributes: true });
    window.__meter = { meter, styles };
  });
  await until("the meter's length", () => page.evaluate(() => window.__meter.meter.length > 0 && window.__meter.meter.visible));
  return page;
}

/** Sets the levels one after another (within the peak's hold) and reports for each which parts
    were written and what the bar shows. */
function setLevels(page, list) {
  return page.evaluate(async (values) => {
    const { meter, styles } = window.__meter;
    const out = [];
    for (const value of values) {
      styles.length = 0;
      meter.setDb(value === "NaN" ? Number.NaN : value === "Infinity" ? Infinity : value);
      await new Promise((resolve) => setTimeout(resolve, 0));
      const scale = Number(/^100% (.*)%$/.exec(meter.bar.style.backgroundSize)?.[1] ?? NaN) / 100;
      out.push({ written: styles.slice().sort(), scale, none: meter.node.classList.contains("meter--none"), length: meter.length });
    }
    return out;
  }, list);
}

const dbAt = (pixels, length) => -60 + 66 * pixels / length;

for (const scale of [1, 2]) {
  test(`a meter moves in whole device pixels and writes only what changed (${scale}x)`, async () => {
    const page = await meterPage(scale);
    try {
      const length = 40 * scale;
      const bad = [null, "NaN", "Infinity", "−3", undefined];
      const [first, same, lower, ...rest] = await setLevels(page, [dbAt(10.2, length), dbAt(10.4, length), dbAt(9, length), ...bad, 40]);
      assert.equal(first.length, length);
      assert.deepEqual(first.written, ["bar", "peak"]);
      assert.equal(first.scale * length, 10);
      // Within the same device pixel: nothing is written.
      assert.deepEqual(same.written, []);
      // One pixel down: the bar moves, the held peak stays.
      assert.deepEqual(lower.written, ["bar"]);
      assert.equal(Math.round(lower.scale * length * 1e6) / 1e6, 9);
      // Readings that are none show an empty meter marked as such, and never throw.
      bad.forEach((value, i) => {
        assert.equal(rest[i].scale, 0, `bar for ${String(value)}`);
        assert.equal(rest[i].none, true, `marked for ${String(value)}`);
      });
      const top = rest[bad.length];
      assert.equal(top.scale, 1);
      assert.equal(top.none, false);
    } finally {
      await page.close();
    }
  });
}

test("a chain tile out of view keeps its readings aside and shows the latest when seen", async () => {
  await openRackPage();
  // The chain's list made one row high and scrolled to its last row: the first row's tiles,
  // whose units are on and read their input, are out of view.
  const key = await rig.page.evaluate(async () => {
    const list = document.querySelector(".chain__tiles");
    list.style.cssText = "flex:none;height:100px";
    list.scrollTop = list.scrollHeight;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const box = list.getBoundingClientRect();
    const meters = window.__kivPage.store.state.meters || {};
    const tile = Array.from(document.querySelectorAll(".tile.tile--on")).find((t) =>
      t.getBoundingClientRect().bottom < box.top && typeof meters[t.dataset.key]?.inputDb === "number");
    return tile ? tile.dataset.key : null;
  });
  assert.ok(key, "a tile out of view");
  await rig.page.evaluate((k) => {
    const watch = (node) => {
      const seen = { writes: 0 };
      new MutationObserver((list) => { seen.writes += list.length; })
        .observe(node, { subtree: true, attributes: true, characterData: true, childList: true });
      return seen;
    };
    window.__watch = {
      hidden: watch(document.querySelector(`.tile[data-key="${k}"]`)),
      shown: watch(document.querySelector(".levels__row .meter")),
      inputs: new Set(),
    };
    window.__kivPage.store.subscribe((state) => window.__watch.inputs.add(state.meters?.[k]?.inputDb));
  }, key);
  // The vocal plays on: the unit's input reading moves while its tile stays untouched.
  await until("the unit's input to move", () => rig.page.evaluate(() => window.__watch.inputs.size >= 4), 15000);
  const moved = await rig.page.evaluate(() => ({ hidden: window.__watch.hidden.writes, shown: window.__watch.shown.writes }));
  assert.equal(moved.hidden, 0, "nothing written to the tile out of view");
  assert.ok(moved.shown > 0, "the meter in view moves");

  // With the pushes held, the tile scrolled into view shows the last reading.
  await rig.host.ask("showing 0", /^showing 0$/);
  try {
    await rig.page.evaluate(() => { document.querySelector(".chain__tiles").scrollTop = 0; });
    let last = null;
    const shown = await until("the tile to show the latest input", async () => {
      last = await rig.page.evaluate((k) => {
      const db = window.__kivPage.store.state.meters[k].inputDb;
      const meter = document.querySelector(`.tile[data-key="${k}"] .meter`);
      const scale = Number(/^100% (.*)%$/.exec(meter.querySelector(".meter__bar").style.backgroundSize)?.[1] ?? NaN) / 100;
      const length = Math.round(meter.getBoundingClientRect().height * devicePixelRatio);
      const wanted = Math.round(Math.min(1, Math.max(0, (db + 60) / 66)) * length) / length;
      return { db, scale, wanted, valuenow: meter.getAttribute("aria-valuenow") };
      }, key);
      return last.valuenow === last.db.toFixed(1) && Math.abs(last.scale - last.wanted) < 1e-5 ? last : null;
    }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
    assert.ok(shown.scale >= 0 && shown.scale <= 1);
  } finally {
    await rig.host.ask("showing auto", /^showing auto$/);
    await rig.page.evaluate(() => { document.querySelector(".chain__tiles").style.cssText = ""; });
  }
  assert.deepEqual(rig.pageErrors, []);
});
