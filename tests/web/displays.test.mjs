// The opened unit's own displays against the real processor: a steady sine shows up where it
// belongs in the equaliser's spectrum and in the tuner, an equaliser band dragged and wheeled is
// one undo step, a bypassed unit's display is empty, low-CPU mode draws less often, reduce motion
// stills the moving traces, a moving trace drawn a push at a time is the trace drawn at once,
// bad readings never break the page, and every display is photographed into the build folder
// for review.

import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { buildFolderOf, until } from "../support/browser.mjs";
import { rig, useRackPage, openRackPage, pushedValue, awaitValue, actionsSince, openUnit, hostCall } from "./rackpage.mjs";

useRackPage("displays");

const lowHz = 10;
const highHz = 30000;

/** The opened unit's display: what it shows, read from the page. */
function view() {
  return rig.page.evaluate(() => {
    const panel = window.__kivPage.panels.find((p) => "unitView" in p);
    const v = panel && panel.unitView;
    return v ? { key: v.key, kind: v.kind, draws: v.draws, bypassed: v.bypassed } : null;
  });
}

/** Pixels of the opened display's canvases that carry colour (grid, labels and a bypassed
    unit's drawing are grey). The tuner's needle is drawn by a worker, which reads its canvas. */
function colouredPixels() {
  return rig.page.evaluate(async () => {
    const panel = window.__kivPage.panels.find((p) => "unitView" in p);
    const pictures = [];
    for (const canvas of document.querySelectorAll("#module .unit-view canvas:not(.unit-view__needle)"))
      pictures.push(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height));
    if (panel.unitView && panel.unitView.readNeedle) pictures.push(await panel.unitView.readNeedle());
    let count = 0;
    for (const { data } of pictures)
      for (let i = 0; i < data.length; i += 4) {
        const hi = Math.max(data[i], data[i + 1], data[i + 2]), lo = Math.min(data[i], data[i + 1], data[i + 2]);
        if (data[i + 3] > 0 && hi - lo > 48) count += 1;
      }
    return count;
  });
}

async function switchUnit(key, on) {
  const sw = await rig.page.evaluate((k) => window.__kivPage.sheet.onSwitch(k), key);
  const isOn = (v) => typeof v === "number" && (sw.inverted ? v < 0.5 : v >= 0.5);
  if (isOn(await pushedValue(sw.id)) !== on) await rig.page.click("#module .module__power");
  await awaitValue(sw.id, (v) => isOn(v) === on, `${key} to switch ${on ? "on" : "off"}`);
}

async function drawsAfter(count) {
  const start = (await view()).draws;
  return until(`${count} more draws`, async () => {
    const now = (await view()).draws;
    return now - start >= count ? now : null;
  }, 15000);
}

test("a sine puts the spectrum's peak and the tuner's note where they belong", async () => {
  await openRackPage();
  await rig.host.ask("sine 440 -12", /^sine 440/);
  try {
    await openUnit("curve");
    await switchUnit("curve", true);

    // The pushed spectrum peaks at the point whose frequency is nearest 440 Hz.
    const peakHz = await until("a spectrum that peaks near 440 Hz", async () => {
      const points = await rig.page.evaluate(() => window.__kivPage.store.state.meters.curve.spectrumPost);
      if (!Array.isArray(points) || points.length !== 160) return null;
      const n = points.indexOf(Math.max(...points));
      const hz = lowHz * Math.pow(highHz / lowHz, n / 159);
      return Math.abs(Math.log2(hz / 440)) < 0.1 ? hz : null;
    }, 15000, 50);
    assert.ok(peakHz > 400 && peakHz < 480, `${peakHz} Hz`);

    // The drawn spectrum's highest point sits over 440 Hz on the display's frequency axis.
    await drawsAfter(2);
    const drawn = await rig.page.evaluate(() => {
      const canvas = document.querySelector("#module .unit-view__canvas--eq");
      const { width, height, data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
      // The after-spectrum's line: the blue that only it uses.
      let best = { x: -1, y: height };
      for (let y = 0; y < height && best.x < 0; ++y)
        for (let x = 0; x < width; ++x) {
          const i = (y * width + x) * 4;
          if (data[i + 2] > 150 && data[i + 2] - data[i] > 60 && data[i + 1] > 110) { best = { x, y }; break; }
        }
      return { x: best.x / width * canvas.clientWidth, width: canvas.clientWidth };
    });
    // The frequency axis spans the plot, which leaves 38 pixels on the right to the output meter.
    const plotWidth = drawn.width - 38;
    const drawnHz = lowHz * Math.pow(highHz / lowHz, drawn.x / plotWidth);
    assert.ok(Math.abs(Math.log2(drawnHz / 440)) < 0.2, `drawn peak at ${drawnHz.toFixed(0)} Hz`);

    // The tuner, correcting to every note, hears a sine a quarter tone above A4: it names A4 and
    // its needle leans sharp by about 25 cents.
    await openUnit("pitch");
    const scale = await pushedValue("pitch_scale");
    await rig.page.selectOption('.menu__select[data-param="pitch_scale"]', "0");
    await awaitValue("pitch_scale", (v) => v === 0, "the chromatic scale");
    await switchUnit("pitch", true);
    try {
      await rig.host.ask("sine 446.4 -12", /^sine 446/);
      // What the page last showed goes into the failure, so a miss says which part was wrong.
      let last = null;
      const shown = await until("the tuner to track A4", async () => {
        last = await rig.page.evaluate(() => {
          const s = window.__kivPage.store.state;
          const node = document.querySelector('#module .unit-view[data-display="pitch"]');
          return { tracking: s.tracking, targetMidi: s.targetMidi, inputHz: s.inputHz, note: node.dataset.note, cents: node.dataset.cents };
        });
        return last.tracking === true && last.targetMidi === 69 && Math.abs(last.inputHz - 446.4) < 5 && last.note === "A4"
          ? Number(last.cents) : null;
      }, 15000, 50).catch((e) => { throw new Error(`${e.message}; last shown ${JSON.stringify(last)}`); });
      assert.ok(shown >= 15 && shown <= 35, `needle at ${shown} cents`);
    } finally {
      await switchUnit("pitch", false);
      await rig.page.selectOption('.menu__select[data-param="pitch_scale"]', String(scale));
    }
    assert.deepEqual(rig.pageErrors, []);
  } finally {
    await rig.host.ask("sine off", /^sine off$/);
  }
});

test("an equaliser band dragged and wheeled changes its parameters as one undo step", async () => {
  await openRackPage();
  await openUnit("curve");
  await switchUnit("curve", true);
  await rig.page.click('.switch__button[data-param="curve_b2_on"]');
  await awaitValue("curve_b2_on", (v) => v >= 0.5, "band 2 on");
  const ids = ["curve_b2_freq", "curve_b2_gain", "curve_b2_q"];
  const before = await Promise.all(ids.map(pushedValue));
  await drawsAfter(1);

  const at = await rig.page.evaluate(() => {
    const v = window.__kivPage.panels.find((p) => "unitView" in p).unitView;
    const band = v.bands[1];
    const handle = v.handleAt(band);
    const rect = v.plot.canvas.getBoundingClientRect();
    const scale = rect.width / v.plot.canvas.clientWidth;
    return { x: rect.left + handle.x * scale, y: rect.top + handle.y * scale, octave: (v.area().x1 - v.area().x0) / Math.log2(3000) * scale };
  });
  const from = rig.host.lines.length;
  await rig.page.mouse.move(at.x, at.y);
  await rig.page.mouse.down();
  for (let step = 1; step <= 10; ++step) await rig.page.mouse.move(at.x + at.octave * step / 10, at.y - step * 3);
  await rig.page.mouse.wheel(0, -100);
  await rig.page.mouse.wheel(0, -100);
  await rig.page.mouse.move(at.x + at.octave, at.y - 31);
  await rig.page.mouse.up();

  const actions = await until("the drag's three gestures to end", () => {
    const sent = actionsSince(from).filter((a) => ids.includes(a.id));
    return ids.every((id) => sent.some((a) => a.id === id && a.action === "gestureEnd")) ? sent : null;
  });
  for (const id of ids) {
    const own = actions.filter((a) => a.id === id);
    assert.equal(own[0].action, "gestureBegin", id);
    assert.equal(own.at(-1).action, "gestureEnd", id);
    assert.equal(own.filter((a) => a.action === "gestureBegin").length, 1, `${id}: one gesture`);
  }
  assert.ok(!actionsSince(from).some((a) => a.action === "setParameter" && ids.includes(a.id)), "nothing outside the gesture");

  const freq = await awaitValue(ids[0], (v) => v > before[0] * 1.6, "the frequency about an octave up");
  assert.ok(freq < before[0] * 2.5, `${before[0]} Hz dragged to ${freq} Hz`);
  await awaitValue(ids[1], (v) => v > before[1] + 2, "the gain up");
  await awaitValue(ids[2], (v) => v > before[2], "the wheel to raise Q");

  await rig.page.keyboard.press("Control+z");
  for (let i = 0; i < ids.length; ++i)
    await awaitValue(ids[i], (v) => Math.abs(v - before[i]) < 1e-3, `one undo to restore ${ids[i]}`);

  // The display follows the undo; then the wheel alone over the handle is one gesture too.
  await until("the handle back where it was", () => rig.page.evaluate((f) => {
    const v = window.__kivPage.panels.find((p) => "unitView" in p).unitView;
    return Math.abs(v.bands[1].freq - f) < 0.01;
  }, before[0]));
  const wheelFrom = rig.host.lines.length;
  await rig.page.mouse.move(at.x, at.y);
  // Two notches of one turn of the wheel, as quick as a hand gives them.
  await rig.page.evaluate(({ x, y }) => {
    const canvas = document.querySelector("#module .unit-view__canvas--eq");
    for (let i = 0; i < 2; ++i)
      canvas.dispatchEvent(new WheelEvent("wheel", { deltaY: 100, clientX: x, clientY: y, bubbles: true, cancelable: true }));
  }, at);
  const q = await awaitValue(ids[2], (v) => v < before[2], "the wheel to lower Q");
  await until("the wheel's gesture to end", () => actionsSince(wheelFrom).some((a) => a.id === ids[2] && a.action === "gestureEnd"));
  assert.equal(actionsSince(wheelFrom).filter((a) => a.action === "gestureBegin").length, 1);
  await rig.page.keyboard.press("Control+z");
  await awaitValue(ids[2], (v) => Math.abs(v - before[2]) < 1e-3, `undo to take back Q ${q}`);

  await rig.page.click('.switch__button[data-param="curve_b2_on"]');
  await awaitValue("curve_b2_on", (v) => v < 0.5, "band 2 off again");
  assert.deepEqual(rig.pageErrors, []);
});

test("a bypassed unit's display is empty and says so", async () => {
  await openRackPage();
  for (const key of ["curve", "clip"]) {
    await openUnit(key);
    await switchUnit(key, true);
    await until(`${key}'s display to draw the vocal`, async () => (await colouredPixels()) > 400, 15000, 50);
    await switchUnit(key, false);
    await until(`${key}'s display to empty`, async () => (await view()).bypassed && (await colouredPixels()) === 0, 10000, 50);
  }
  // Every other display of a unit that is off draws in greys only.
  for (const key of ["pitch", "comp", "limiter", "e4000", "demon", "voices", "width", "spool", "ghost"]) {
    await openUnit(key);
    await switchUnit(key, false);
    await until(`${key}'s display to show it is bypassed`, async () => {
      const v = await view();
      return v && v.key === key && v.bypassed && v.draws > 0 && (await colouredPixels()) === 0;
    }, 10000, 50);
  }
  assert.deepEqual(rig.pageErrors, []);
});

test("low-CPU mode lowers the redraw rate", async () => {
  await openRackPage();
  await openUnit("curve");
  await switchUnit("curve", true);
  // Two seconds of pushes at the editor's 20 a second, each with a new spectrum, sent by the page
  // itself while the editor's own pushes are held back, so that a busy machine cannot slow them.
  const run = async () => {
    await rig.host.ask("showing 0", /^showing 0$/);
    try {
      return await rig.page.evaluate(async () => {
        const { store, panels } = window.__kivPage;
        const view = panels.find((p) => "unitView" in p).unitView;
        const start = view.draws, t0 = performance.now();
        let pushes = 0;
        while (performance.now() - t0 < 2000) {
          const points = Array.from({ length: 160 }, (_, n) => -30 - ((n + pushes) % 9) * 3);
          store.merge({ meters: { ...store.state.meters, curve: { ...store.state.meters.curve, spectrumPre: points, spectrumPost: points } } });
          pushes += 1;
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        await new Promise((resolve) => requestAnimationFrame(resolve));
        return { draws: view.draws - start, pushes, seconds: (performance.now() - t0) / 1000 };
      });
    } finally {
      await rig.host.ask("showing auto", /^showing auto$/);
    }
  };
  const settings = () => rig.page.evaluate(async () => (await import("./js/displays/canvas.js")).displaySettings.lowCpu);
  try {
    const normal = await run();
    await hostCall("setPref", { key: "lowCpu", value: true });
    await until("the page to take low-CPU mode", settings);
    const low = await run();
    assert.ok(normal.draws >= normal.pushes * 0.8, `${normal.draws} draws for ${normal.pushes} pushes normally`);
    assert.ok(low.draws <= low.seconds * 5 + 2 && low.draws < normal.draws * 0.6,
      `${low.draws} draws in ${low.seconds.toFixed(1)} s in low-CPU mode against ${normal.draws}`);
  } finally {
    await hostCall("setPref", { key: "lowCpu", value: false });
    await until("the page to leave low-CPU mode", async () => !(await settings()));
  }
});

test("reduce motion stills the moving traces and the needle's glide", async () => {
  await openRackPage();
  await openUnit("comp");
  await switchUnit("comp", true);
  // The compressor's trace of the last seconds, right of its meters, is drawn in its own colour.
  const tracePixels = () => rig.page.evaluate(() => {
    const canvas = document.querySelector("#module .unit-view__canvas--dynamics");
    const { width, height, data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let count = 0;
    for (let y = 0; y < height; ++y)
      for (let x = Math.round(width * 0.2); x < Math.round(width * 0.8); ++x) {
        const i = (y * width + x) * 4;
        if (data[i] > 200 && data[i + 1] > 120 && data[i + 1] < 180 && data[i + 2] < 90) count += 1;
      }
    return count;
  });
  const calm = () => rig.page.evaluate(async () => (await import("./js/displays/canvas.js")).displaySettings.calm);
  // A tuner told that the pitch sits 30 cents off: whether the needle's first picture is the one
  // it shows half a second later (it jumped) or not (it glides).
  const needleJumps = () => rig.page.evaluate(async () => {
    const { sheet, store } = window.__kivPage;
    const { createDisplay } = await import("./js/displays/index.js");
    const shelf = document.createElement("div");
    shelf.className = "unit-display unit-display--own";
    shelf.style.cssText = "position:fixed;left:0;top:0;width:900px;display:block;z-index:-1";
    document.body.append(shelf);
    const tuner = createDisplay("pitch", sheet);
    shelf.append(tuner.node);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const sw = sheet.onSwitch("pitch");
    tuner.push({ ...store.state, params: { ...store.state.params, [sw.id]: sw.inverted ? 0 : 1 }, tracking: true, targetMidi: 69, inputHz: 448, cents: -30 }, {});
    const coloured = ({ data }) => data.some((v, i) => i % 4 === 3 && v > 0);
    let first;
    for (let tries = 0; tries < 200 && !(first && coloured(first)); ++tries) first = await tuner.readNeedle();
    await new Promise((resolve) => setTimeout(resolve, 500));
    const later = await tuner.readNeedle();
    tuner.destroy();
    shelf.remove();
    return coloured(first) && first.data.every((v, i) => v === later.data[i]);
  });
  await until("the gain reduction trace", async () => (await tracePixels()) > 50, 15000, 50);
  assert.equal(await needleJumps(), false, "the needle glides");
  try {
    await hostCall("setPref", { key: "reduceMotion", value: true });
    await until("the page to take reduce motion", calm);
    await drawsAfter(2);
    assert.equal(await tracePixels(), 0, "no moving trace with reduce motion");
    assert.equal(await needleJumps(), true, "the needle jumps to its reading with reduce motion");
  } finally {
    await hostCall("setPref", { key: "reduceMotion", value: false });
    await until("the page to leave reduce motion", async () => !(await calm()));
  }
});

test("a needle whose worker cannot load is drawn on the page", async () => {
  await openRackPage();
  const shown = await rig.page.evaluate(async () => {
    const { Needle } = await import("./js/displays/needle.js");
    const box = document.createElement("div");
    box.style.cssText = "position:fixed;left:0;top:0;width:200px;height:120px;z-index:-1";
    document.body.append(box);
    const canvas = document.createElement("canvas");
    canvas.className = "unit-view__needle";
    box.append(canvas);
    // A worker whose script is not there: the canvas has already been handed to it when it fails.
    const RealWorker = window.Worker;
    window.Worker = class extends RealWorker {
      constructor(url, options) { super(new URL("./no-such-worker.js", url), options); }
    };
    let needle;
    try {
      needle = new Needle(canvas);
    } finally {
      window.Worker = RealWorker;
    }
    needle.take({ width: 200, height: 120, ratio: 1, cx: 100, cy: 110, r: 90, cents: 0, tracking: true, colour: "#3ecf8e", calm: true, lowCpu: false });
    const coloured = ({ data }) => data.some((v, i) => i % 4 === 3 && v > 0);
    // A read the dead worker never answers counts as nothing drawn.
    const read = () => Promise.race([needle.read(), new Promise((resolve) => setTimeout(() => resolve(null), 200))]);
    let pixels = null;
    for (let tries = 0; tries < 50 && !(pixels && coloured(pixels)); ++tries) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      pixels = await read();
    }
    const onPage = box.children.length === 1 && box.firstChild !== canvas && box.firstChild.classList.contains("unit-view__needle");
    needle.destroy();
    box.remove();
    return { coloured: pixels !== null && coloured(pixels), onPage };
  });
  assert.deepEqual(shown, { coloured: true, onPage: true });
  assert.deepEqual(rig.pageErrors, []);
});

test("a moving trace drawn push by push is the trace drawn at once", async () => {
  await openRackPage();
  // Two displays of each kind with a trace of the last seconds, at three pixel densities (at 1.5
  // a device pixel is no whole part of a CSS pixel): one draws after every push, the other only
  // once at the end, and their canvases must match to the byte.
  for (const ratio of [1, 1.5, 2]) {
    const result = await rig.page.evaluate(async (ratio) => {
      const { sheet, store } = window.__kivPage;
      const { createDisplay } = await import("./js/displays/index.js");
      const saved = Object.getOwnPropertyDescriptor(window, "devicePixelRatio");
      Object.defineProperty(window, "devicePixelRatio", { configurable: true, get: () => ratio });
      const shelf = document.createElement("div");
      shelf.className = "unit-display unit-display--own";
      shelf.style.cssText = "position:fixed;left:0;top:0;width:900px;display:block;z-index:-1";
      document.body.append(shelf);
      let seed = 99;
      const random = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
      // Jagged readings with quiet stretches, some beyond the scale; the trace's colour.
      const kinds = {
        comp: { colour: [255, 154, 60], meters: (i) => ({ reductionDb: i % 90 < 20 ? 0 : -random() * 30, vuDb: -12, inDb: -10 }) },
        e4000: { colour: [255, 154, 60], meters: (i) => ({ reductionDb: i % 70 < 9 ? 0 : -random() * 30, vuDb: -12, inDb: -10, gateDb: -3 }) },
        ghost: { colour: [232, 111, 208], meters: (i) => ({ envelope: i % 80 < 12 ? 0 : random() * 1.3, riseMs: 300, tempoBpm: 96 }) },
      };
      const pairs = Object.keys(kinds).map((kind) => [createDisplay(kind, sheet), createDisplay(kind, sheet)]);
      for (const pair of pairs) for (const d of pair) shelf.append(d.node);
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const params = { ...store.state.params };
      for (const kind of Object.keys(kinds)) params[sheet.onSwitch(kind).id] = sheet.onSwitch(kind).inverted ? 0 : 1;
      const state = { ...store.state, params };
      for (let i = 0; i < 420; ++i)
        for (const [each, once] of pairs) {
          const meters = kinds[each.kind].meters(i);
          each.push(state, meters);
          once.push(state, meters);
          each.drawNow();
          once.dirty = false;
        }
      const out = [];
      for (const [each, once] of pairs) {
        once.dirty = true;
        once.drawNow();
        const pixels = (d) => { const c = d.node.querySelector("canvas"); return c.getContext("2d").getImageData(0, 0, c.width, c.height).data; };
        const a = pixels(each), b = pixels(once), [r, g, bl] = kinds[each.kind].colour;
        let differ = 0, traced = 0;
        for (let i = 0; i < a.length; i += 4) {
          if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) differ += 1;
          if (Math.abs(a[i] - r) < 24 && Math.abs(a[i + 1] - g) < 24 && Math.abs(a[i + 2] - bl) < 24 && a[i + 3] > 200) traced += 1;
        }
        out.push({ kind: each.kind, draws: [each.draws, once.draws], differ, traced, width: each.node.querySelector("canvas").width });
        each.destroy();
        once.destroy();
      }
      shelf.remove();
      if (saved) Object.defineProperty(window, "devicePixelRatio", saved); else delete window.devicePixelRatio;
      return out;
    }, ratio);
    for (const r of result) {
      assert.ok(r.draws[0] >= 400 && r.draws[1] === 1, `${r.kind} at ${ratio}: ${r.draws} draws`);
      assert.ok(r.traced > 500 * ratio, `${r.kind} at ${ratio}: a trace is drawn (${r.traced} pixels of it)`);
      assert.equal(r.differ, 0, `${r.kind} at ${ratio}: pixels that differ between the two on a ${r.width} px canvas`);
    }
  }
  assert.deepEqual(rig.pageErrors, []);
});

test("bad readings draw nothing or clamp, and never break the page", async () => {
  await openRackPage();
  const consoleErrors = [];
  const onConsole = (m) => { if (m.type() === "error") consoleErrors.push(m.text()); };
  rig.page.on("console", onConsole);
  const junk = [
    null, "loud", 1e308, -1e308, [], {}, [null, "x", 3], Array(160).fill(1e9), Array(160).fill(null), Array(240).fill(-1e9),
  ];
  const keys = {
    curve: ["spectrumPre", "spectrumPost", "dynamicDb", "outPeak", "outRms"],
    clip: ["scopePre", "scopePost", "specPre", "specPost", "reductionDb", "ceilingDb"],
    comp: ["vuDb", "inDb", "reductionDb", "inputDb", "outputDb"],
    limiter: ["reductionDb", "truePeakDb"],
    e4000: ["reductionDb", "gateDb"],
    demon: ["dryDb", "lowerDb", "upperDb"],
    voices: ["voices"],
    width: ["correlation", "vuDb"],
    spool: ["timeMs", "bpm"],
    ghost: ["envelope", "riseMs", "tempoBpm", "tempoFallback"],
    pitch: [],
  };
  try {
    for (const [key, fields] of Object.entries(keys)) {
      await openUnit(key);
      // Only the bad pushes reach the page while the editor counts as hidden.
      await rig.host.ask("showing 0", /^showing 0$/);
      const pushes = [{ meters: null }, { meters: "x" }, { meters: { [key]: 7 } }, { meters: { [key]: [] } },
        { inputHz: "high", targetMidi: 1e9, cents: null, tracking: "yes", meters: {} }];
      for (const value of junk) pushes.push({ meters: { [key]: Object.fromEntries(fields.map((f) => [f, value])) } });
      for (const push of pushes) await rig.page.evaluate((p) => window.__kivPage.store.merge({ ...p, selectedEffect: window.__kivPage.store.state.selectedEffect }), push);
      await drawsAfter(0);
      // The last push put 240 huge negative numbers everywhere; whatever draws, draws clamped.
      const ok = await rig.page.evaluate(() => {
        const v = window.__kivPage.panels.find((p) => "unitView" in p).unitView;
        return JSON.stringify(v.values, (k, x) => (typeof x === "number" && !Number.isFinite(x) ? "bad" : x)).includes("bad") === false;
      });
      assert.ok(ok, `${key} keeps finite values`);
      await rig.host.ask("showing auto", /^showing auto$/);
    }
    // A spectrum of overloud points is drawn clamped to the top of the scale.
    await openUnit("curve");
    await switchUnit("curve", true);
    const values = await rig.page.evaluate(() => {
      const { store, panels } = window.__kivPage;
      const view = panels.find((p) => "unitView" in p).unitView;
      view.push(store.state, { spectrumPre: Array(160).fill(50), spectrumPost: Array(160).fill(-500) });
      return view.values;
    });
    assert.ok(values.pre.every((x) => x === 0) && values.post.every((x) => x === -90), "spectra clamped to 0..-90 dB");
    assert.deepEqual(rig.pageErrors, []);
    assert.deepEqual(consoleErrors, []);
  } finally {
    rig.page.off("console", onConsole);
    await rig.host.ask("showing auto", /^showing auto$/);
  }
});

test("every display, photographed for review", async () => {
  const folder = join(buildFolderOf(process.env.ZURI_TEST_HOST), "web-displays");
  mkdirSync(folder, { recursive: true });
  await openRackPage();
  const keys = ["curve", "clip", "comp", "limiter", "e4000", "pitch", "demon", "voices", "width", "spool", "ghost"];
  const pushes = () => rig.page.evaluate(() => window.__kivPage.store.pushes);
  for (const key of keys) {
    await openUnit(key);
    await switchUnit(key, true);
    // A second or so of the vocal through the unit.
    const from = await pushes();
    await until("the unit's readings", async () => (await pushes()) - from >= 20 && !(await view()).bypassed, 15000, 50);
    await rig.page.locator("#module").screenshot({ path: join(folder, `display-${key}.png`) });
    await switchUnit(key, false);
  }
  // And one bypassed display.
  await openUnit("curve");
  await switchUnit("curve", false);
  await until("the bypassed display", async () => (await view()).bypassed);
  await rig.page.locator("#module").screenshot({ path: join(folder, "display-curve-bypassed.png") });
  await switchUnit("curve", true);
  assert.deepEqual(rig.pageErrors, []);
});
