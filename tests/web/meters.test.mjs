// The page's level meters against the real processor: a meter moves in whole device pixels of
// its length and leaves the page alone while what it shows stays the same, bad readings show an
// empty meter, and a chain tile scrolled out of view keeps its readings aside until it is seen
// again, when it shows the latest ones.

import { test } from "node:test";
import assert from "node:assert/strict";
import { until } from "../support/browser.mjs";
import { rig, useRackPage, openRackPage, openUnit, designSize } from "./rackpage.mjs";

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

/** Watches the page's changing numbers and one level meter's bar while the vocal plays for
    `ms`: when each number was written (and what), and how many pushes and bar moves there were. */
function watchNumbers(ms) {
  return rig.page.evaluate(async (ms) => {
    const watched = {
      input: document.querySelectorAll(".levels__value")[0],
      output: document.querySelectorAll(".levels__value")[2],
      unitIn: document.querySelector("#module .module__meter-text"),
      aria: document.querySelector(".levels__row .meter"),
    };
    const writes = Object.fromEntries(Object.keys(watched).map((k) => [k, []]));
    const texts = [];
    const observers = Object.entries(watched).map(([name, node]) => {
      const observer = new MutationObserver((list) => {
        const now = performance.now();
        if (list.some((m) => m.type === "characterData" || m.type === "childList" || m.attributeName === "aria-valuenow")) writes[name].push(now);
        texts.push(`${name} ${Math.round(now)}: ${node.getAttribute?.("aria-valuenow") ?? node.textContent}`);
      });
      observer.observe(node, { subtree: true, characterData: true, childList: true, attributes: true, attributeFilter: ["aria-valuenow"] });
      return observer;
    });
    let bars = 0;
    const barObserver = new MutationObserver((list) => { bars += list.length; });
    barObserver.observe(document.querySelector(".levels__row .meter__bar"), { attributes: true, attributeFilter: ["style"] });
    const store = window.__kivPage.store, pushesBefore = store.pushes;
    await new Promise((resolve) => setTimeout(resolve, ms));
    for (const o of observers) o.disconnect();
    barObserver.disconnect();
    return { writes, bars, pushes: store.pushes - pushesBefore, texts: texts.join(", ") };
  }, ms);
}

test("numbers change at most ten times a second while the meters move with every push", async () => {
  await openRackPage();
  await openUnit("comp");
  for (const calm of [false, true]) {
    // With reduced motion (or in low-CPU mode) the numbers change at most five times a second.
    await rig.page.evaluate(async (calm) => {
      const { displaySettings } = await import("./js/displays/canvas.js");
      displaySettings.reduceMotion = calm;
    }, calm);
    const shortest = calm ? 200 : 100;
    const seen = await watchNumbers(3000);
    assert.ok(seen.pushes >= 40, `${seen.pushes} pushes`);
    for (const [name, times] of Object.entries(seen.writes)) {
      assert.ok(times.length >= 3, `${name} written ${times.length} times`);
      assert.ok(times.length <= 3000 / shortest + 1, `${name} written ${times.length} times`);
      const gaps = times.slice(1).map((t, i) => t - times[i]);
      // A few ms of slack: the observer notes a write at the end of the task that made it.
      assert.ok(Math.min(...gaps) >= shortest - 5, `${name}: ${gaps.map(Math.round).join(" ")} ${seen.texts}`);
    }
    assert.ok(seen.bars > seen.writes.input.length * 1.5, `${seen.bars} bar moves, ${seen.writes.input.length} input numbers`);
  }
  await rig.page.evaluate(async () => {
    (await import("./js/displays/canvas.js")).displaySettings.reduceMotion = false;
  });
  assert.deepEqual(rig.pageErrors, []);
});

test("a number that comes or goes shows at once; a held one shows when the pushes stop", async () => {
  await openRackPage();
  await openUnit("comp");
  await rig.host.ask("showing 0", /^showing 0$/);
  try {
    const result = await rig.page.evaluate(async () => {
      const { store } = window.__kivPage;
      const panel = window.__kivPage.panels.find((p) => "unitView" in p);
      const texts = () => ({
        input: document.querySelectorAll(".levels__value")[0].textContent,
        tile: document.querySelector('.tile[data-key="comp"] .tile__reading-text').textContent,
        unit: document.querySelector("#module .module__meter-text").textContent,
        display: panel.unitView.numbers.get("reduction"),
      });
      // voiceLevel v reads −60 + 60 v dB; the compressor's reduction reads as a cut.
      const sw = window.__kivPage.sheet.onSwitch("comp");
      const push = (level, db) => store.merge({
        voiceLevel: level, selectedEffect: "comp", params: { [sw.id]: sw.inverted ? 0 : 1 },
        meters: { ...store.state.meters, comp: { inputDb: db, outputDb: db, reductionDb: db === null ? null : db / 10 } },
      });
      const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
      for (let attempt = 0; attempt < 5; ++attempt) {
        // Numbers move until a round shows them, so that the next push falls within the round.
        let roundAt = 0;
        for (let i = 0; i < 200 && !roundAt; ++i) {
          push(0.5 + i / 1000, -20 - i / 10);
          if (texts().input === `−${(30 - 60 * i / 1000).toFixed(1)} dB`) roundAt = performance.now();
          else await tick();
        }
        await tick();
        push(0.25, -40);
        const held = texts();
        push(null, null);
        const gone = texts();
        push(0.75, -12);
        const back = texts();
        await tick();
        push(0.8, -9);
        const heldAgain = texts();
        // A loaded machine can take longer between two tasks than a round lasts: try again.
        if (performance.now() - roundAt >= 90) continue;
        const stopped = performance.now();
        while (texts().input !== "−12.0 dB" && performance.now() - stopped < 2000) await tick();
        return { held, gone, back, heldAgain, last: texts(), lateBy: performance.now() - stopped };
      }
      return null;
    });
    assert.ok(result, "a round within a round's length");
    // A moving number waits for its round.
    assert.notEqual(result.held.input, "−45.0 dB");
    assert.notEqual(result.held.unit, "−40.0 dB");
    assert.notEqual(result.held.tile, "−4.0 dB");
    // A reading that turns into none, and back, shows at once.
    assert.deepEqual(result.gone, { input: "no reading", tile: "no reading", unit: "no reading", display: null });
    assert.deepEqual(result.back, { input: "−15.0 dB", tile: "−1.2 dB", unit: "−12.0 dB", display: -1.2 });
    assert.deepEqual(result.heldAgain, result.back);
    // With no push to start the next round, a timer shows the last numbers.
    assert.deepEqual(result.last, { input: "−12.0 dB", tile: "−0.9 dB", unit: "−9.0 dB", display: -0.9 });
    assert.ok(result.lateBy < 400, `${result.lateBy} ms`);
  } finally {
    await rig.host.ask("showing auto", /^showing auto$/);
  }
  assert.deepEqual(rig.pageErrors, []);
});
