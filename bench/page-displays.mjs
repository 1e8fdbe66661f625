#!/usr/bin/env node
// The editor page's work per state push with every meter moving and every unit display open, in
// headless Chromium against the real editor. Run by hand:
//   node bench/page-displays.mjs [build/tests/fixtures/zuri_test_host] [--page <folder>]... [--rounds <n>]
//     [--viewport <width>x<height>]
// Each --page serves the page's scripts and style sheets from that folder (a copy of ui/web)
// instead of the editor's own pack (index.html stays the editor's: it carries the bridge's
// address), so that two versions of the page are measured in one run, taking turns round by
// round; the figures after the first are also given as ratios to the first.
// It loads the page from the test host, opens one display of every kind beside the opened unit,
// then feeds the page state pushes in which every meter, spectrum, scope and the tuner moved.
// The displays stand in a column at the window's top left, behind the page. In the editor's
// window (1536x948, the default) the column runs past the window's bottom, so that part of it is
// out of view; --viewport 1536x2000 shows it all (the page keeps its design size at the top).
// A push's work is everything it causes on the page's main thread:
// - at once: parsing the text and the store's merge, in which every panel renders and every
//   display takes its values;
// - in the next animation frame: the displays' drawing (they draw there, once per frame), then
//   the browser's style, layout, paint and commit of the page and its canvases. The frame is
//   timed from its first animation-frame callback (whoever asked for it) until a message posted
//   by its last one is delivered, which happens only once the frame's rendering is done.
// The pushes come 50 ms apart, as the editor sends them, so that what the page does at its own
// pace (numbers change at most ten times a second) falls on the pushes as it does in use.
// The same pushes are measured again with only the opened unit's display on the page, which is
// what a user has on screen.
// Beside the wall time, a trace of the measured pushes gives the main thread's own time per push
// (CPU time of the renderer's main thread, whatever ran there), split into the page's script
// (parsing, merging, the panels and displays, observers, timers) and the browser's rendering
// (style, layout, paint, layers, the commit with the canvases' pictures), with the largest
// rendering steps by name. The raster and compositor threads are not in it: they share the cores
// and show in the wall time.
// A canvas's drawing is recorded as the script runs and rasterised when the frame's layers are
// updated, so cheaper drawing shows there (under Commit), not in the script's time; the cost of
// the ways of drawing is compared one by one in bench/canvas-raster.mjs.
// With --threads the trace also takes the compositors' categories and the busiest events of
// every thread are printed per push (the display compositor draws the page's frames on a thread of
// its own); the extra categories slow the page down, so the other figures of such a run are not
// comparable with a run without it.
// The reference is parsing the push alone, in the same run. Goal: under 4 ms.

import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve, sep } from "node:path";
import { LineProgram, launchChromium, until } from "../tests/support/browser.mjs";

const args = process.argv.slice(2);
const pages = [];
let rounds = 1, hostArg = null, threads = false, viewport = { width: 1536, height: 948 };
for (let i = 0; i < args.length; ++i) {
  if (args[i] === "--page") pages.push(resolve(args[++i]));
  else if (args[i] === "--viewport") {
    const [width, height] = args[++i].split("x").map(Number);
    if (width > 0 && height > 0) viewport = { width, height };
  }
  else if (args[i] === "--threads") threads = true;
  else if (args[i] === "--rounds") rounds = Math.max(1, Number(args[++i]) || 1);
  else hostArg = args[i];
}
if (!pages.length) pages.push(null);
const hostPath = resolve(hostArg || process.env.ZURI_TEST_HOST || "build/tests/fixtures/zuri_test_host");
const types = { ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css" };
const pushCount = 400;
const warmUp = 40;
const pushEveryMs = 50;
const goalMs = 4;

const home = mkdtempSync(join(tmpdir(), "zuri-bench-displays-"));
const host = new LineProgram(hostPath, [], { HOME: home, KIV_RACK_NO_SCAN: "1", KIV_RACK_SKIP_ONBOARDING: "1" });
let browser;

/** One round of pushes on a fresh page, its scripts and style sheets taken from `folder` when
    given, with every display open (`all`) or only the opened unit's. The editor's own pushes are
    stopped for the round and let go again after it. */
async function measure(url, folder, all) {
  const page = await browser.newPage({ viewport });
  if (folder) {
    await page.route(`${url}**`, (route) => {
      const path = resolve(folder, decodeURIComponent(new URL(route.request().url()).pathname.slice(new URL(url).pathname.length)) || "index.html");
      if (!path.startsWith(folder + sep) || !existsSync(path) || !statSync(path).isFile() || !types[extname(path)]) return route.continue();
      return route.fulfill({ body: readFileSync(path), contentType: types[extname(path)] });
    });
  }
  await page.goto(url);
  await until("the page to take the editor's state", () => page.evaluate(() =>
    !!window.__kivPage && window.__kivPage.store.pushes > 0 && !!window.__kivPage.store.state.meters), 20000);
  // The editor's own pushes stop, so that only the bench's pushes reach the page.
  await host.ask("showing 0", /^showing 0$/);

  await browser.startTracing(page, { categories: threads ? traceCategories.concat(threadCategories) : traceCategories });
  const result = await page.evaluate(async ({ pushCount, warmUp, all, pushEveryMs }) => {
    const { store, sheet } = window.__kivPage;
    const { createDisplay, displayKinds } = await import("./js/displays/index.js");

    const panel = window.__kivPage.panels.find((p) => "unitView" in p);
    store.merge({ selectedEffect: "curve" });

    // Every display kind open at once, each as wide as the opened unit's display (the shelf's
    // padding is 16 px a side).
    const shelf = document.createElement("div");
    shelf.className = "unit-display unit-display--own";
    shelf.style.cssText = `position:fixed;left:0;top:0;width:${panel.unitView.node.clientWidth + 32}px;display:block;z-index:-1`;
    document.body.append(shelf);
    const displays = all ? displayKinds.map((kind) => createDisplay(kind, sheet)) : [];
    for (const d of displays) shelf.append(d.node);

    // Switch every unit on so that no display rests on its bypassed picture.
    const on = {};
    for (const kind of displayKinds) {
      const sw = sheet.onSwitch(kind);
      if (sw) on[sw.id] = sw.inverted ? 0 : 1;
    }
    store.merge({ params: on, selectedEffect: "curve" });

    // Pushes in which everything moved, made ahead as the texts the bridge delivers. Each repeats
    // every key of the state, also those the editor sends only when they changed (the chat
    // history, the user presets): the page has to tell unchanged values apart by itself.
    const base = JSON.parse(JSON.stringify(store.state));
    delete base.params;
    let seed = 12345;
    const random = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
    const wobble = (list, lo, hi) => (Array.isArray(list) ? list : []).map(() => Math.round((lo + random() * (hi - lo)) * 10) / 10);
    const fill = (n, lo, hi) => wobble(Array(n).fill(0), lo, hi);
    const texts = [];
    for (let i = 0; i < pushCount + warmUp; ++i) {
      const push = JSON.parse(JSON.stringify(base));
      for (const unit of Object.values(push.meters)) {
        if (!unit || typeof unit !== "object" || Array.isArray(unit)) continue;
        for (const [k, v] of Object.entries(unit)) if (typeof v === "number" && k.endsWith("Db")) unit[k] = -60 + random() * 60;
      }
      const m = push.meters;
      Object.assign(m.curve, { spectrumPre: fill(160, -90, 0), spectrumPost: fill(160, -90, 0), dynamicDb: fill(8, -6, 0), outPeak: fill(2, -30, 0), outRms: fill(2, -40, -6) });
      Object.assign(m.clip, { scopePre: fill(240, -1.2, 1.2), scopePost: fill(240, -1, 1), specPre: fill(64, -90, 6), specPost: fill(64, -90, 6), reductionDb: -random() * 6 });
      m.voices.voices = fill(4, 0, 1);
      m.width.correlation = random() * 2 - 1;
      Object.assign(m.ghost, { envelope: random(), riseMs: 500, tempoBpm: 120, tempoFallback: true });
      m.pitch = { inputDb: -20, outputDb: -20 };
      Object.assign(push, { inputHz: 200 + random() * 200, targetMidi: 57 + Math.floor(random() * 12), cents: random() * 100 - 50, tracking: true, peak: random(), voiceLevel: random() });
      texts.push(JSON.stringify(push));
    }

    const views = () => displays.concat(panel.unitView ? [panel.unitView] : []);
    const drawsBefore = () => views().reduce((sum, d) => sum + d.draws, 0);
    // A frame's start is the start of its first animation-frame callback, whoever asked for it:
    // a display that moves between pushes asks for the next frame before the bench does, and
    // its drawing would otherwise be left out. Every callback of a frame gets the frame's time.
    const firstCallback = new Map();
    const ownFrame = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) => ownFrame((time) => {
      if (!firstCallback.has(time)) firstCallback.set(time, performance.now());
      return fn(time);
    });
    // Resolves once the frame the push asked for has been rendered: the callback is queued after
    // every display's, and the message it posts is handled after the frame's rendering.
    const frameRendered = () => new Promise((resolve) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(null);
    }));
    const work = [], parse = [], merge = [], frame = [];
    let draws = 0;
    const started = performance.now() + pushEveryMs;
    for (let i = 0; i < texts.length; ++i) {
      const wait = started + i * pushEveryMs - performance.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      // The trace's measured window: from the first measured push to the end of the last one.
      if (i === warmUp) console.timeStamp("bench-measured-start");
      // Queued before the push, so that it runs first in the frame the push causes.
      let frameTime = null;
      requestAnimationFrame((time) => { frameTime = time; });
      if (i === warmUp) draws = -drawsBefore();
      const t0 = performance.now();
      const push = JSON.parse(texts[i]);
      const t1 = performance.now();
      store.merge(push);
      for (const d of displays) d.push(store.state, store.state.meters[d.key]);
      const t2 = performance.now();
      const frameEnd = await frameRendered();
      const frameStart = firstCallback.get(frameTime);
      firstCallback.clear();
      if (i >= warmUp) {
        parse.push(t1 - t0);
        merge.push(t2 - t1);
        frame.push(frameEnd - frameStart);
        work.push(t2 - t0 + frameEnd - frameStart);
      }
    }
    console.timeStamp("bench-measured-end");
    window.requestAnimationFrame = ownFrame;
    draws += drawsBefore();
    const stats = (list) => {
      const sorted = list.slice().sort((a, b) => a - b);
      return { mean: list.reduce((a, b) => a + b, 0) / list.length, p95: sorted[Math.floor(sorted.length * 0.95)] };
    };
    const inView = views().filter((d) => {
      const r = d.node.getBoundingClientRect();
      return r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
    }).length;
    return { work: stats(work), parse: stats(parse), merge: stats(merge), frame: stats(frame), displays: views().length, inView, draws, bytes: texts[0].length };
  }, { pushCount, warmUp, all, pushEveryMs });
  const trace = JSON.parse((await browser.stopTracing()).toString());
  result.main = mainThreadTime(trace, pushCount);
  if (threads) result.threads = busiestEvents(trace, pushCount);
  await host.ask("showing auto", /^showing auto$/);
  await page.close();
  return result;
}

// Trace events of the renderer's main thread, split into the page's script and the browser's
// rendering.
const traceCategories = ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline", "v8.execute"];
const scriptEvents = new Set(["FunctionCall", "FireAnimationFrame", "TimerFire", "EventDispatch", "EvaluateScript",
  "v8.callFunction", "V8.Execute", "RunMicrotasks", "v8.run", "FireIdleCallback", "ResizeObserverController::DeliverObservations",
  "IntersectionObserverController::computeIntersections", "v8.evaluateModule", "GCEvent", "MajorGC", "MinorGC", "V8.GCScavenger", "V8.GCFinalizeMC"]);
const renderingSteps = ["UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "UpdateLayer", "IntersectionObserverController::computeIntersections"];

const threadCategories = ["cc", "viz", "gpu", "blink", "disabled-by-default-cc.debug"];

/** The busiest events of every thread in the measured window, by wall time per push (nested
    events count in full, so a thread's outer and inner events overlap). */
function busiestEvents(trace, pushes, count = 30) {
  const events = Array.isArray(trace) ? trace : trace.traceEvents;
  const names = new Map(events.filter((e) => e.ph === "M" && e.name === "thread_name").map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
  const marks = events.filter((e) => e.name === "TimeStamp" && /bench-measured-(start|end)/.test(e.args?.data?.message ?? ""));
  if (marks.length < 2) return null;
  const from = marks[0].ts, to = marks[marks.length - 1].ts, sums = new Map();
  for (const e of events) {
    if (e.ph !== "X" || e.ts < from || e.ts > to) continue;
    const key = `${names.get(`${e.pid}:${e.tid}`) || e.tid}: ${e.name}`;
    sums.set(key, (sums.get(key) || 0) + (e.dur || 0) / 1000);
  }
  return [...sums].sort((a, b) => b[1] - a[1]).slice(0, count).map(([name, ms]) => ({ name, ms: ms / pushes }));
}

/** Main-thread CPU time per push in the window the page marked: all of it, the page's script
    (outermost script events, less the rendering they forced) and the browser's rendering (the
    rest), and the rendering steps by name. Times are thread times where the trace has them. */
function mainThreadTime(trace, pushes) {
  const events = Array.isArray(trace) ? trace : trace.traceEvents;
  const marks = events.filter((e) => e.name === "TimeStamp" && /bench-measured-(start|end)/.test(e.args?.data?.message ?? ""));
  const start = marks.find((e) => e.args.data.message.endsWith("start")), end = marks.find((e) => e.args.data.message.endsWith("end"));
  if (!start || !end) return null;
  const onMain = events.filter((e) => e.pid === start.pid && e.tid === start.tid && e.ph === "X" && e.ts >= start.ts && e.ts <= end.ts);
  const time = (e) => (typeof e.tdur === "number" ? e.tdur : e.dur || 0) / 1000;
  const outermost = (list) => {
    const sorted = list.slice().sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const out = [];
    let reach = -Infinity;
    for (const e of sorted) if (e.ts >= reach) { out.push(e); reach = e.ts + (e.dur || 0); }
    return out;
  };
  const total = outermost(onMain.filter((e) => e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask")).reduce((sum, e) => sum + time(e), 0);
  const scripts = outermost(onMain.filter((e) => scriptEvents.has(e.name)));
  const inside = (e, outer) => e.ts >= outer.ts && e.ts + (e.dur || 0) <= outer.ts + (outer.dur || 0);
  let script = 0;
  for (const s of scripts) {
    const forced = outermost(onMain.filter((e) => renderingSteps.includes(e.name) && inside(e, s)));
    script += time(s) - forced.reduce((sum, e) => sum + time(e), 0);
  }
  const steps = {};
  for (const name of renderingSteps) steps[name] = outermost(onMain.filter((e) => e.name === name)).reduce((sum, e) => sum + time(e), 0) / pushes;
  return { total: total / pushes, script: script / pushes, rendering: (total - script) / pushes, steps };
}

try {
  const [, url] = await host.line(/^url (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/)$/, 60000);
  browser = await launchChromium();
  const scenes = [{ all: true, name: "every display open" }, { all: false, name: "only the opened unit's display" }];
  const results = scenes.map(() => pages.map(() => []));
  for (let r = 0; r < rounds; ++r)
    for (let p = 0; p < pages.length; ++p)
      for (let s = 0; s < scenes.length; ++s) results[s][p].push(await measure(url, pages[p], scenes[s].all));
  const ms = (v) => `${v.toFixed(2)} ms`;
  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  scenes.forEach((scene, s) => pages.forEach((folder, p) => {
    const runs = results[s][p], of = (pick) => mean(runs.map(pick));
    const work = of((r) => r.work.mean), parse = of((r) => r.parse.mean);
    const firstWork = mean(results[s][0].map((r) => r.work.mean));
    console.log(`${scene.name}${pages.length > 1 ? `, page: ${folder}` : ""}`);
    console.log(`state pushes: ${pushCount} of ${(runs[0].bytes / 1024).toFixed(0)} KiB x ${runs.length} rounds, window ${viewport.width}x${viewport.height}, ${runs[0].displays} displays open (${runs[0].inView} in view), ${Math.round(of((r) => r.draws))} display draws a round`);
    console.log(`  parse and merge (every panel renders, every display takes its values): mean ${ms(of((r) => r.parse.mean + r.merge.mean))}`);
    console.log(`  next frame (display drawing, style, layout, paint, commit): mean ${ms(of((r) => r.frame.mean))}`);
    console.log(`page work per push: mean ${ms(work)}, p95 ${ms(of((r) => r.work.p95))}${runs.length > 1 ? ` (rounds: ${runs.map((r) => r.work.mean.toFixed(2)).join(", ")})` : ""}`);
    if (runs.every((r) => r.main)) {
      const main = of((r) => r.main.total), script = of((r) => r.main.script), rendering = of((r) => r.main.rendering);
      const steps = Object.keys(runs[0].main.steps).map((name) => `${name} ${of((r) => r.main.steps[name]).toFixed(2)}`).join(", ");
      console.log(`  main thread per push: ${ms(main)} = page script ${ms(script)} + browser rendering ${ms(rendering)}`);
      console.log(`    rendering steps (ms): ${steps}`);
      if (p > 0) {
        const first = (pick) => mean(results[s][0].map(pick));
        console.log(`    against the first page: main thread ${(main / first((r) => r.main.total)).toFixed(2)}, script ${(script / first((r) => r.main.script)).toFixed(2)}, rendering ${(rendering / first((r) => r.main.rendering)).toFixed(2)}`);
      }
    }
    if (threads && !runs[0].threads) console.log("  busiest trace events: the trace lost its marks (too many events)");
    else if (threads) {
      console.log("  busiest trace events per push (ms, first round):");
      for (const { name, ms: each } of runs[0].threads) console.log(`    ${each.toFixed(3)} ${name}`);
    }
    console.log(`reference, parsing the push alone: mean ${ms(parse)} (ratio ${(work / Math.max(parse, 1e-6)).toFixed(1)})`);
    if (p > 0) console.log(`against the first page: ${(work / firstWork).toFixed(2)} of its work per push`);
    console.log(`goal: under ${goalMs} ms per push: ${work < goalMs ? "met" : "NOT met"}`);
  }));
} finally {
  await browser?.close();
  await host.stop(20000).catch(() => {});
  rmSync(home, { recursive: true, force: true });
}
