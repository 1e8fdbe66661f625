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

test("a meter's length in device pixels follows the page's scale as the window is resized", async () => {
  const page = await rig.browser.newPage({ viewport: designSize });
  try {
    await page.goto(rig.pageUrl);
    await until("the levels", () => page.evaluate(() => !!window.__kivPage?.panels.find((p) => "noise" in p)?.input.length));
    const lengths = () => page.evaluate(() => {
      const meter = window.__kivPage.panels.find((p) => "noise" in p).input;
      return { length: meter.length, drawn: Math.round(meter.node.getBoundingClientRect().width * devicePixelRatio) };
    });
    const before = await lengths();
    assert.equal(before.length, before.drawn);
    for (const share of [0.6, 1]) {
      await page.setViewportSize({ width: Math.round(designSize.width * share), height: Math.round(designSize.height * share) });
      let last = null;
      await until(`the length at ${share} of the design size`, async () => {
        last = await lengths();
        return last.length === last.drawn && Math.abs(last.drawn - before.drawn * share) <= 1;
      }).catch((error) => { throw new Error(`${error.message}: ${JSON.stringify(last)}`); });
    }
  } finally {
    await page.close();
  }
});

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
    const chain = window.__kivPage.panels.find((p) => "tiles" in p);
    const painted = chain.tiles.get(k).inMeter;
    const shown = window.__kivPage.panels.find((p) => "noise" in p).input;
    window.__watch = {
      hidden: watch(document.querySelector(`.tile[data-key="${k}"]`)),
      inputs: new Set(),
      painted, paintsBefore: painted.paints,
      shown, shownBefore: shown.paints,
    };
    window.__kivPage.store.subscribe((state) => window.__watch.inputs.add(state.meters?.[k]?.inputDb));
  }, key);
  // The vocal plays on: the unit's input reading moves while its tile stays untouched, and the
  // rack's input meter in view moves (not while the vocal rests between phrases).
  await until("the unit's input and the rack's input meter to move", () => rig.page.evaluate(() =>
    window.__watch.inputs.size >= 4 && window.__watch.shown.paints > window.__watch.shownBefore), 15000);
  const moved = await rig.page.evaluate(() => {
    const w = window.__watch;
    return { hidden: w.hidden.writes, shown: w.shown.paints - w.shownBefore, paints: w.painted.paints - w.paintsBefore };
  });
  assert.equal(moved.hidden, 0, "nothing written to the tile out of view");
  assert.equal(moved.paints, 0, "its meter not painted");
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
        const length = Math.round(meter.getBoundingClientRect().height * devicePixelRatio);
        const wanted = Math.round(Math.min(1, Math.max(0, (db + 60) / 66)) * length);
        // The bar's height on the chain's canvas: its coloured rows at the meter's place.
        const canvas = document.querySelector(".chain__tiles .meters-canvas"), at = canvas.getBoundingClientRect(), box = meter.getBoundingClientRect();
        const x = Math.floor((box.left - at.left + box.width / 2) * devicePixelRatio), top = Math.round((box.top - at.top) * devicePixelRatio);
        const column = canvas.getContext("2d").getImageData(x, top, 1, length).data;
        let bar = 0;
        // The bar is opaque; the peak line over it is not, unless it is hot.
        for (let row = length - 1; row >= 0 && column[row * 4 + 3] === 255; --row) ++bar;
        return { db, bar, wanted, hot: db > -1, valuenow: meter.getAttribute("aria-valuenow") };
      }, key);
      const bar = last.hot && last.bar === last.wanted + 1 ? last.wanted : last.bar;
      return last.valuenow === last.db.toFixed(1) && bar === last.wanted ? last : null;
    }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
    assert.ok(shown.bar >= 0);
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
    // The level meter's bar, painted on its panel's canvas.
    const meter = window.__kivPage.panels.find((p) => "noise" in p).input, paintsBefore = meter.paints;
    const store = window.__kivPage.store, pushesBefore = store.pushes;
    await new Promise((resolve) => setTimeout(resolve, ms));
    for (const o of observers) o.disconnect();
    return { writes, bars: meter.paints - paintsBefore, pushes: store.pushes - pushesBefore, texts: texts.join(", ") };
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
      // Some slack: the observer notes a write at the end of the task that made it, which may
      // have rendered a push for a while (the pushes come every 50 ms).
      assert.ok(Math.min(...gaps) >= shortest - 20, `${name}: ${gaps.map(Math.round).join(" ")} ${seen.texts}`);
    }
    assert.ok(seen.bars > seen.writes.input.length * 1.5, `${seen.bars} bar moves, ${seen.writes.input.length} input numbers`);
  }
  await rig.page.evaluate(async () => {
    (await import("./js/displays/canvas.js")).displaySettings.reduceMotion = false;
  });
  assert.deepEqual(rig.pageErrors, []);
});

test("a changing number causes no layout or paint of the page", async () => {
  await openRackPage();
  await openUnit("comp");
  // Only the pushes given here reach the page: every unit's levels and the rack's input move, so
  // that the tiles', the unit's and the levels' numbers change ten times a second.
  await rig.host.ask("showing 0", /^showing 0$/);
  try {
    await rig.browser.startTracing(rig.page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
    const { changes, rounds, draws } = await rig.page.evaluate(async () => {
      const { store } = window.__kivPage;
      let changes = 0, rounds = 0;
      const observer = new MutationObserver((list) => { changes += list.length; ++rounds; });
      for (const node of document.querySelectorAll(".tile__reading-text, .module__meter-text, .levels__value"))
        observer.observe(node, { subtree: true, characterData: true, childList: true });
      // The numbers are drawn: the canvases they lie on are painted with them.
      const canvases = Array.from(document.querySelectorAll(".meters-canvas"));
      const drawn = new Set();
      const watch = canvases.map((canvas) => {
        const ctx = canvas.getContext("2d"), fillText = ctx.fillText;
        ctx.fillText = function (...args) { drawn.add(canvas); return fillText.apply(this, args); };
        return () => { delete ctx.fillText; };
      });
      const base = JSON.parse(JSON.stringify(store.state));
      delete base.params;
      for (let i = 0; i < 40; ++i) {
        const push = JSON.parse(JSON.stringify(base));
        for (const unit of Object.values(push.meters || {})) {
          if (!unit || typeof unit !== "object" || Array.isArray(unit)) continue;
          for (const key of ["inputDb", "outputDb", "reductionDb"]) if (key in unit) unit[key] = -30 + (i % 7) - (key === "reductionDb" ? 0 : 10);
        }
        push.voiceLevel = 0.3 + (i % 5) / 10;
        store.merge(push);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      observer.disconnect();
      for (const stop of watch) stop();
      return { changes, rounds, draws: drawn.size };
    });
    const trace = JSON.parse((await rig.browser.stopTracing()).toString());
    const events = Array.isArray(trace) ? trace : trace.traceEvents;
    const layouts = events.filter((e) => e.name === "Layout" && e.args?.beginData);
    const paints = events.filter((e) => e.name === "Paint");
    const frames = events.filter((e) => e.name === "Commit").length;
    assert.ok(changes >= 40, `${changes} number changes`);
    assert.ok(rounds >= 10, `${rounds} rounds of numbers`);
    // The chain's, the unit's and the levels' canvases draw the numbers.
    assert.ok(draws >= 3, `numbers drawn on ${draws} canvases`);
    assert.ok(frames >= 20, `${frames} frames`);
    // A panel may still lay out and paint the page once for its own reasons (the sends' arrows
    // follow the rack's layout as the page settles); the numbers' rounds never do.
    assert.ok(layouts.length <= 2, `${layouts.length} layouts: ${JSON.stringify(layouts.map((e) => e.args.beginData))}`);
    assert.ok(paints.length <= 2, `${paints.length} paints of the page`);
  } finally {
    await rig.host.ask("showing auto", /^showing auto$/);
  }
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

/** Pixels of `shot` (a PNG of `box`) inside each rectangle, decoded in the page. */
function pixelsOf(page, shot, box, rects) {
  return page.evaluate(async ({ data, box, rects }) => {
    const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
    const canvas = new OffscreenCanvas(image.width, image.height);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(image, 0, 0);
    const ratio = image.width / box.width;
    // The browser draws boxes at whole CSS pixels: a box half a pixel off sits a device pixel
    // further at 2x.
    return rects.map((r) => {
      const x = Math.round(r.left - box.left) * ratio, y = Math.round(r.top - box.top) * ratio;
      return Array.from(ctx.getImageData(x, y, Math.round(r.width * ratio), Math.round(r.height * ratio)).data);
    });
  }, { data: shot.toString("base64"), box, rects });
}

/** Adds meter boxes beside each panel's painted level meters (the same size, given the same
    levels later), and shows the opened unit's reduction row. Returns nothing; the page keeps
    `window.__look` with every group: its painted meters, its boxes, and the element to shoot. */
function addBoxes(page) {
  return page.evaluate(async () => {
    const { Meter } = await import("./js/meters.js");
    const { el } = await import("./js/dom.js");
    const panels = window.__kivPage.panels;
    const chain = panels.find((p) => "tiles" in p), unit = panels.find((p) => "unitView" in p);
    const levels = panels.find((p) => "noise" in p), sends = panels.find((p) => "cards" in p);
    const groups = [];
    // Chain: two boxes beside the first tile's meters.
    const tile = chain.tiles.values().next().value;
    const tileBoxes = [new Meter("Box in", "v", "tile__meter"), new Meter("Box out", "v", "tile__meter")];
    tile.node.querySelector(".tile__meters").append(...tileBoxes.map((m) => m.node));
    groups.push({ name: "chain", painted: [tile.inMeter, tile.outMeter], boxes: tileBoxes, shoot: tile.node.querySelector(".tile__meters") });
    // The opened unit and the rack's levels: a row with a box under each meter's row.
    const rows = (painted, container, rowTag, labelTag, textTag) => {
      const boxes = painted.map((m) => new Meter(`Box ${m.node.getAttribute("aria-label")}`, "h", m.node.className.replace(/\bmeter(--\w+)?\b/g, "").trim()));
      boxes.forEach((box, i) => painted[i].node.parentElement.after(el(rowTag, {}, el(labelTag, { text: "Box" }), box.node, el(textTag))));
      return boxes;
    };
    groups.push({ name: "unit", painted: [unit.inMeter, unit.outMeter], shoot: unit.levels,
      boxes: rows([unit.inMeter, unit.outMeter], unit.levels, "div.module__meter-row", "span.module__meter-label", "span.module__meter-text") });
    const levelsRoot = levels.input.node.closest(".levels");
    groups.push({ name: "levels", painted: [levels.input, levels.output], shoot: levelsRoot,
      boxes: rows([levels.input, levels.output], levelsRoot, "div.levels__row", "span.levels__label", "span.levels__value") });
    // Sends: a box beside the first send's return meter.
    const card = sends.cards.get(Number(sends.row.firstElementChild.dataset.bus));
    const sendBox = new Meter("Box return", "v", "send__meter");
    card.returnMeter.node.parentElement.append(sendBox.node);
    groups.push({ name: "send", painted: [card.returnMeter], boxes: [sendBox], shoot: card.returnMeter.node.parentElement });
    // A unit with a display of its own shows its reduction there: the row is shown for the test.
    unit.grRow.hidden = false;
    window.__look = { groups, reductions: [unit.grMeter, levels.noise, card.duckMeter] };
    for (let i = 0; i < 3; ++i) await new Promise((resolve) => requestAnimationFrame(resolve));
    return groups.map((g) => g.name);
  });
}

for (const scale of [1, 2]) {
  test(`the panels' painted meters look as meter boxes do, and reductions fill from their start (${scale}x)`, async () => {
    const page = await rig.browser.newPage({ viewport: designSize, deviceScaleFactor: scale });
    try {
      await page.goto(rig.pageUrl);
      await until("the chain and an opened unit", () => page.evaluate(() => !!window.__kivPage && document.querySelectorAll(".tile").length > 0
        && !!window.__kivPage.panels.find((p) => "unitView" in p).key));
      // The editor's pushes stop, so that only the levels given here move the meters.
      await rig.host.ask("showing 0", /^showing 0$/);
      const names = await addBoxes(page);
      // Levels as shares of the meters' length (null: no reading). The boxes move in whole CSS
      // pixels (two device pixels at 2x), the canvas in device pixels: the levels are taken at
      // whole CSS pixels, where both show the same.
      const cases = [
        { name: "a level", levels: [[0.5], [0.8]] },
        { name: "the hot colour", levels: [[0.95], [1]] },
        { name: "a held peak over a lower bar", levels: [[0.85, 0.3], [0.6, 0.1]] },
        { name: "no reading", levels: [[null], [null]] },
        { name: "the floor", levels: [[0], [-1]] },
      ];
      for (const { name, levels } of cases) {
        const rects = await page.evaluate(async (levels) => {
          const r = (node) => { const b = node.getBoundingClientRect(); return { left: b.left, top: b.top, width: b.width, height: b.height }; };
          for (const { painted, boxes } of window.__look.groups) {
            // Each case starts with no peak held (nor one from the editor's pushes).
            for (const m of [...painted, ...boxes]) { m.peakFraction = 0; m.peakAt = -Infinity; }
            for (const [i, meter] of painted.entries()) {
              for (const share of levels[i]) {
                const length = meter.length, css = length / devicePixelRatio;
                const db = share === null ? null : -60 + 66 * (Math.round(share * css) * devicePixelRatio + 0.25) / length;
                meter.setDb(db);
                boxes[i].setDb(db);
              }
            }
          }
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          return window.__look.groups.map((g) => ({ shot: r(g.shoot), meters: [...g.painted, ...g.boxes].map((m) => r(m.node)) }));
        }, levels);
        for (const [g, group] of rects.entries()) {
          const shot = await page.screenshot({ clip: { x: group.shot.left, y: group.shot.top, width: group.shot.width, height: group.shot.height } });
          const pixels = await pixelsOf(page, shot, group.shot, group.meters);
          const half = pixels.length / 2;
          for (let i = 0; i < half; ++i) {
            const painted = pixels[i], box = pixels[half + i], which = `${names[g]} ${i ? "second" : "first"} meter`;
            assert.equal(painted.length, box.length, which);
            let worst = 0, at = 0;
            for (let j = 0; j < box.length; ++j) if (Math.abs(painted[j] - box[j]) > worst) { worst = Math.abs(painted[j] - box[j]); at = j; }
            // Only the rounded corners' smoothing may differ a little.
            const row = (list) => list.slice(at - (at % (16 * scale * scale)), at - (at % (16 * scale * scale)) + 20 * scale * scale).join(",");
            assert.ok(worst <= 24, `${name}, ${which}: a channel differs by ${worst} at ${at} of ${box.length}: ${row(painted)} | ${row(box)}`);
            const differing = box.filter((v, j) => Math.abs(painted[j] - v) > 2).length;
            assert.ok(differing <= 8 * scale * scale, `${name}, ${which}: ${differing} channels differ`);
            // Each case shows what it is about.
            const red = box.filter((_, j) => j % 4 === 0 && box[j] > 200 && box[j + 1] < 120).length;
            const bright = box.filter((_, j) => j % 4 === 0 && Math.min(box[j], box[j + 1], box[j + 2]) > 150).length;
            if (name === "the hot colour" && i === 0) assert.ok(red >= scale * 5, `${which}: ${red} hot pixels`);
            if (name === "a held peak over a lower bar") assert.ok(bright >= 5 * scale, `${which}: ${bright} peak pixels`);
          }
        }
      }

      // Reduction meters: the opened unit's and the noise suppressor's grow from the left, a
      // send's ducking falls from the top. Along the meter's middle, from its start: the bar's
      // opaque pixels, then the held peak line (white at 0.7) just past the deepest cut.
      const fills = [
        { name: "a cut", depths: [0.5], bar: 0.5, peak: 0.5 },
        { name: "a held cut over a smaller one", depths: [0.75, 0.25], bar: 0.25, peak: 0.75 },
        { name: "no cut", depths: [0], bar: 0, peak: 0 },
        { name: "no reading", depths: [null], bar: 0, peak: null },
      ];
      for (const { name, depths, bar, peak } of fills) {
        const seen = await page.evaluate(async (depths) => {
          const meters = window.__look.reductions;
          for (const m of meters) {
            m.peakFraction = 0;
            m.peakAt = -Infinity;
            // Cuts of whole device pixels (and a quarter): −24 dB fills the meter.
            for (const d of depths) m.setDb(d === null ? null : -24 * (Math.round(d * m.length) + 0.25) / m.length);
          }
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          return meters.map((m) => {
            const canvas = m.painter.canvas, at = canvas.getBoundingClientRect(), box = m.node.getBoundingClientRect();
            const vertical = m.orientation === "v", length = m.length;
            const x = Math.round((box.left - at.left) * devicePixelRatio), y = Math.round((box.top - at.top) * devicePixelRatio);
            const w = Math.round(box.width * devicePixelRatio), h = Math.round(box.height * devicePixelRatio);
            const line = vertical ? canvas.getContext("2d").getImageData(x + (w >> 1), y, 1, length).data
              : canvas.getContext("2d").getImageData(x, y + (h >> 1), length, 1).data;
            const alpha = Array.from({ length }, (_, i) => line[i * 4 + 3]);
            let opaque = 0;
            while (opaque < length && alpha[opaque] === 255) ++opaque;
            const rest = alpha.slice(opaque);
            return { name: m.node.getAttribute("aria-label"), length, opaque, peakAt: rest.some((a) => a > 0) ? opaque + rest.findIndex((a) => a > 0) : null,
              after: rest.filter((a) => a > 0).length, colour: Array.from(line.slice(0, 4)) };
          });
        }, depths);
        for (const m of seen) {
          const want = Math.round(bar * m.length);
          assert.equal(m.opaque, want, `${name}, ${m.name}: bar`);
          if (peak === null) assert.equal(m.peakAt, null, `${name}, ${m.name}: nothing past the bar`);
          else {
            assert.equal(m.peakAt, Math.round(peak * m.length), `${name}, ${m.name}: peak line`);
            assert.equal(m.after, scale, `${name}, ${m.name}: one CSS pixel of peak line`);
          }
          // The cut's colour, not a level's green.
          if (want > 0) assert.ok(m.colour[0] > 200 && m.colour[1] > 100 && m.colour[1] < 200 && m.colour[2] < 120, `${name}, ${m.name}: ${m.colour}`);
        }
      }
    } finally {
      await rig.host.ask("showing auto", /^showing auto$/);
      await page.close();
    }
  });
}

/** The ink of `shot` (a PNG): the box of the pixels that stand out from its corner's colour, in
    device pixels, their summed contrast and the brightest one's colour. Decoded in the page. */
function inkOf(page, shot) {
  return page.evaluate(async (data) => {
    const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
    const canvas = new OffscreenCanvas(image.width, image.height);
    const ctx = canvas.getContext("2d");
    ctx.drawImage(image, 0, 0);
    const px = ctx.getImageData(0, 0, image.width, image.height).data;
    const lum = (i) => 0.3 * px[i] + 0.59 * px[i + 1] + 0.11 * px[i + 2];
    const ground = lum(0);
    let left = Infinity, right = -1, top = Infinity, bottom = -1, ink = 0, best = 0, colour = null;
    for (let y = 0; y < image.height; ++y) {
      for (let x = 0; x < image.width; ++x) {
        const i = (y * image.width + x) * 4, d = Math.abs(lum(i) - ground);
        ink += d;
        if (d > best) { best = d; colour = [px[i], px[i + 1], px[i + 2]]; }
        if (d < 48) continue;
        left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
      }
    }
    return { left, right, top, bottom, ink, colour };
  }, shot.toString("base64"));
}

for (const scale of [1, 2]) {
  test(`the panels' changing numbers are drawn as their text showed them and named for assistive technology (${scale}x)`, async () => {
    const page = await rig.browser.newPage({ viewport: designSize, deviceScaleFactor: scale });
    try {
      await page.goto(rig.pageUrl);
      await until("the chain and the compressor opened", () => page.evaluate(() => !!window.__kivPage && document.querySelectorAll(".tile").length > 0
        && !!window.__kivPage.panels.find((p) => "unitView" in p).key));
      await page.evaluate(() => window.__kivPage.store.merge({ selectedEffect: "comp" }));
      // Only the numbers given here show.
      await rig.host.ask("showing 0", /^showing 0$/);
      const texts = await page.evaluate(async () => {
        const { store, sheet } = window.__kivPage;
        const sw = sheet.onSwitch("comp");
        const meters = { ...store.state.meters, comp: { inputDb: -12.3, outputDb: -14.5, reductionDb: 8.8 } };
        meters.sends = [0, 1, 2, 3].map((i) => ({ returnDb: -21.1 - i, duckDb: 0 }));
        const push = { selectedEffect: "comp", voiceLevel: 0.61, peak: 0.42, params: { [sw.id]: sw.inverted ? 0 : 1 }, meters };
        // Twice, a round apart: the numbers show whether or not they were held.
        store.merge(push);
        await new Promise((resolve) => setTimeout(resolve, 300));
        store.merge(push);
        for (let i = 0; i < 3; ++i) await new Promise((resolve) => requestAnimationFrame(resolve));
        const nodes = {
          tile: document.querySelector('.tile[data-key="comp"] .tile__reading-text'),
          unitIn: document.querySelector("#module .module__meter-text"),
          unitReading: document.querySelector("#module .module__reading-text"),
          levels: document.querySelectorAll(".levels__value")[2],
          send: document.querySelector(".send__meter-text"),
        };
        window.__numbers = nodes;
        return Object.fromEntries(Object.entries(nodes).map(([k, n]) => [k, n.textContent]));
      });
      assert.deepEqual(texts, { tile: "−8.8 dB", unitIn: "−12.3 dB", unitReading: "−8.8 dB", levels: "−7.5 dB", send: texts.send });
      assert.match(texts.send, /^Return −2\d\.\d dB$/);
      // Each number is an image named by its text; the text itself is not on the page.
      // Counted where each was given: the other tiles show the playing vocal's readings, and one of
      // those may happen to read the same.
      const where = { "−12.3 dB": page.locator("#module"), "−7.5 dB": page.locator(".levels__row", { hasText: "Output" }) };
      for (const [name, place] of Object.entries(where)) assert.equal(await place.getByRole("img", { name, exact: true }).count(), 1, name);
      assert.ok(await page.getByRole("img", { name: "−8.8 dB", exact: true }).count() >= 1);
      assert.equal(await page.getByText("−12.3 dB", { exact: true }).isVisible(), false);

      const clips = await page.evaluate(() => Object.fromEntries(Object.entries(window.__numbers).map(([k, n]) => {
        const r = n.getBoundingClientRect();
        return [k, { x: r.left - 2, y: r.top - 2, width: r.width + 4, height: r.height + 4 }];
      })));
      const shoot = async () => Object.fromEntries(await Promise.all(Object.entries(clips).map(async ([k, clip]) => [k, await inkOf(page, await page.screenshot({ clip }))])));
      const drawn = await shoot();
      // The same texts set as the page's text in the numbers' boxes, the canvases hidden.
      await page.addStyleTag({ content: `.meters-canvas { visibility: hidden }
        .held-text__copy { display: block; position: absolute; inset: 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }` });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const set = await shoot();
      for (const k of Object.keys(clips)) {
        const a = drawn[k], b = set[k], which = `${k}: drawn ${JSON.stringify(a)}, text ${JSON.stringify(b)}`;
        assert.ok(a.right > a.left && a.bottom > a.top, which);
        // In the same place: the same line and ends (digits in cells of a tabular figure's width).
        assert.ok(Math.abs(a.top - b.top) <= 1 && Math.abs(a.bottom - b.bottom) <= 1, which);
        assert.ok(Math.abs(a.left - b.left) <= scale && Math.abs(a.right - b.right) <= scale, which);
        // As much ink, of the same colour.
        assert.ok(Math.abs(a.ink / b.ink - 1) < 0.15, which);
        assert.ok(a.colour.every((v, i) => Math.abs(v - b.colour[i]) <= 24), which);
      }
    } finally {
      await rig.host.ask("showing auto", /^showing auto$/);
      await page.close();
    }
  });
}
