#!/usr/bin/env node
// What a frame's commit costs the page's main thread for the canvases on the page, in headless
// Chromium. At every commit Chromium copies out the backing store of every canvas on the page,
// whether it changed or not (also one out of view; not one with `visibility: hidden`), so the
// commit's cost follows the canvas pixels on the page far more than the number of canvases that
// changed or what was drawn on them. Each layout below is a blank page whose script changes
// something in an animation frame every 50 ms; the trace's Commit (thread time of the page's main
// thread) is averaged per frame, the layouts taking turns round by round, and each given as a
// ratio to the first: one page-sized canvas alone, a 16-px strip of it redrawn.
// Run by hand: node bench/canvas-commit.mjs [--rounds <n>]
// Page-sized is the chain's meter canvas at 1x (1072 x 201); small is 300 x 150.

import { launchChromium } from "../tests/support/browser.mjs";

const args = process.argv.slice(2);
const rounds = Math.max(1, Number(args[args.indexOf("--rounds") + 1]) || 2);
const frames = 100;
const layouts = [
  { name: "1 page-sized canvas, a strip of it redrawn (reference)", count: 1, size: [1072, 201], changed: 1, draw: "strip" },
  { name: "12 page-sized canvases, a strip of one redrawn", count: 12, size: [1072, 201], changed: 1, draw: "strip" },
  { name: "12 page-sized canvases, a strip of each redrawn", count: 12, size: [1072, 201], changed: 12, draw: "strip" },
  { name: "12 page-sized canvases, each redrawn whole", count: 12, size: [1072, 201], changed: 12, draw: "whole" },
  { name: "12 page-sized canvases, none redrawn, a text changed", count: 12, size: [1072, 201], changed: 0, draw: "strip", text: true },
  { name: "12 page-sized canvases, 11 of them out of view, one redrawn", count: 12, size: [1072, 201], changed: 1, draw: "strip", away: "out of view" },
  { name: "12 page-sized canvases, 11 of them visibility: hidden, one redrawn", count: 12, size: [1072, 201], changed: 1, draw: "strip", away: "hidden" },
  { name: "12 small canvases, a strip of one redrawn", count: 12, size: [300, 150], changed: 1, draw: "strip" },
];

const browser = await launchChromium();
try {
  const results = layouts.map(() => []);
  for (let r = 0; r < rounds; ++r) {
    for (let l = 0; l < layouts.length; ++l) {
      const page = await browser.newPage({ viewport: { width: 2200, height: 1300 } });
      await page.setContent("<body style='margin:0'><p id=text>0</p><div id=box style='display:flex;flex-wrap:wrap;gap:4px'></div></body>");
      await page.evaluate((layout) => {
        const [w, h] = layout.size;
        window.contexts = [];
        for (let i = 0; i < layout.count; ++i) {
          const canvas = document.createElement("canvas");
          canvas.width = w;
          canvas.height = h;
          if (i > 0 && layout.away === "out of view") canvas.style.cssText = "position:absolute;top:3000px";
          if (i > 0 && layout.away === "hidden") canvas.style.visibility = "hidden";
          document.getElementById("box").append(canvas);
          const ctx = canvas.getContext("2d");
          ctx.fillStyle = "#0a0b0e";
          ctx.fillRect(0, 0, w, h);
          window.contexts.push(ctx);
        }
      }, layouts[l]);
      await new Promise((resolve) => setTimeout(resolve, 300));
      await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
      await page.evaluate(async ({ layout, frames }) => {
        const [w, h] = layout.size;
        console.timeStamp("bench-start");
        for (let i = 0; i < frames; ++i) {
          await new Promise((resolve) => setTimeout(resolve, 50));
          // Resolves once the frame is rendered: the message is handled after the frame's commit.
          await new Promise((resolve) => requestAnimationFrame(() => {
            if (layout.text) document.getElementById("text").textContent = String(i);
            for (let k = 0; k < layout.changed; ++k) {
              const ctx = window.contexts[k];
              ctx.fillStyle = `hsl(${(i * 37 + k * 11) % 360} 50% 30%)`;
              if (layout.draw === "whole") ctx.fillRect(0, 0, w, h);
              else ctx.fillRect((i * 16) % (w - 16), 0, 16, h);
            }
            const channel = new MessageChannel();
            channel.port1.onmessage = resolve;
            channel.port2.postMessage(null);
          }));
        }
        console.timeStamp("bench-end");
      }, { layout: layouts[l], frames });
      const trace = JSON.parse((await browser.stopTracing()).toString());
      const events = Array.isArray(trace) ? trace : trace.traceEvents;
      const marks = events.filter((e) => e.name === "TimeStamp" && /bench-(start|end)/.test(e.args?.data?.message ?? ""));
      const from = marks[0].ts, to = marks[marks.length - 1].ts, main = marks[0].tid;
      const commit = events.filter((e) => e.ph === "X" && e.tid === main && e.name === "Commit" && e.ts >= from && e.ts <= to)
        .reduce((sum, e) => sum + (typeof e.tdur === "number" ? e.tdur : e.dur || 0) / 1000, 0);
      results[l].push(commit / frames);
      await page.close();
    }
  }
  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  const reference = mean(results[0]);
  layouts.forEach((layout, l) => {
    const ms = mean(results[l]);
    console.log(`${layout.name}: Commit ${ms.toFixed(2)} ms a frame (rounds ${results[l].map((v) => v.toFixed(2)).join(" / ")}), ${(ms / reference).toFixed(2)} of the reference`);
  });
} finally {
  await browser.close();
}
