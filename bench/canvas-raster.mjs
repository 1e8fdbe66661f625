#!/usr/bin/env node
// What the page's canvas drawing costs the browser to rasterise, by way of drawing, in headless
// Chromium. A 2D canvas records its drawing as the script runs and rasterises it when the frame's
// layers are updated, so its cost shows as rendering in the page bench, not as script; here each
// way is drawn and then read back one pixel (which rasterises it at once), timed over many
// repeats, the ways taking turns, and each given as a ratio to the first of its group.
// Run by hand: node bench/canvas-raster.mjs
// Groups:
// - sixty meters in rounded wells, as the panels paint them: clipped to the well one by one with
//   a gradient made for each bar (the reference), filled as one shape with the well's corners and
//   a gradient made for each bar, and filled as one shape with one gradient stretched onto each bar;
// - a spectrum of 160 points over an equaliser's plot, filled under its line: as one shape (the
//   reference) and as stretches of 20 points.

import { launchChromium } from "../tests/support/browser.mjs";

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setContent("<canvas id=plot width=864 height=168></canvas><canvas id=meters width=1072 height=201></canvas>");
  const groups = await page.evaluate(() => {
    const plot = document.getElementById("plot").getContext("2d");
    const meters = document.getElementById("meters").getContext("2d");
    let seed = 1;
    const random = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
    const stops = (g) => {
      g.addColorStop(0, "#3ecf8e");
      g.addColorStop(0.7, "#3ecf8e");
      g.addColorStop(0.86, "#f0b64a");
      g.addColorStop(1, "#ff5d5d");
      return g;
    };
    const unit = stops(meters.createLinearGradient(0, 1, 0, 0));
    // Meters 6 x 60 px with corners of 2 px: the bar from the bottom, a peak line above it.
    const sixtyMeters = (way) => () => {
      for (let i = 0; i < 60; ++i) {
        const x = (i % 30) * 34, y = Math.floor(i / 30) * 80, w = 6, h = 60, bar = 3 + Math.round(random() * 54);
        meters.clearRect(x, y, w, h);
        if (way === "clip") {
          meters.save();
          meters.beginPath();
          meters.roundRect(x, y, w, h, 2);
          meters.clip();
          meters.fillStyle = stops(meters.createLinearGradient(0, y + h, 0, y + h - bar));
          meters.fillRect(x, y + h - bar, w, bar);
          meters.restore();
        } else {
          meters.beginPath();
          meters.roundRect(x, y + h - bar, w, bar, [0, 0, 2, 2]);
          if (way === "shape") {
            meters.fillStyle = stops(meters.createLinearGradient(0, y + h, 0, y + h - bar));
          } else {
            meters.fillStyle = unit;
            meters.setTransform(1, 0, 0, bar, 0, y + h - bar);
          }
          meters.fill();
          meters.setTransform(1, 0, 0, 1, 0, 0);
        }
        meters.fillStyle = "rgba(255, 255, 255, 0.7)";
        meters.fillRect(x, y + h - bar - 1, w, 1);
      }
    };
    const spectrum = (stretch) => () => {
      const points = Array.from({ length: 160 }, (_, n) => [n * 864 / 159, 20 + random() * 140]);
      plot.clearRect(0, 0, 864, 168);
      plot.fillStyle = "rgba(111, 180, 255, 0.2)";
      for (let first = 0; first < 159; first += stretch) {
        const end = Math.min(159, first + stretch);
        plot.beginPath();
        plot.moveTo(points[first][0], 168);
        for (let n = first; n <= end; ++n) plot.lineTo(...points[n]);
        plot.lineTo(points[end][0], 168);
        plot.closePath();
        plot.fill();
      }
    };
    const groups = [
      { name: "sixty meters", context: meters, ways: [["clipped to each well, a gradient a bar", sixtyMeters("clip")],
        ["one shape with the well's corners, a gradient a bar", sixtyMeters("shape")],
        ["one shape, one gradient stretched onto each bar", sixtyMeters("unit")]] },
      { name: "a spectrum's fill", context: plot, ways: [["one shape", spectrum(159)], ["stretches of 20 points", spectrum(20)]] },
    ];
    // The best of several rounds, the ways taking turns, each round after a few unmeasured draws.
    const best = groups.map((g) => g.ways.map(() => Infinity));
    for (let round = 0; round < 8; ++round) {
      groups.forEach((g, gi) => g.ways.forEach(([, draw], wi) => {
        for (let i = 0; i < 10; ++i) { draw(); g.context.getImageData(0, 0, 1, 1); }
        const t0 = performance.now();
        for (let i = 0; i < 60; ++i) { draw(); g.context.getImageData(0, 0, 1, 1); }
        best[gi][wi] = Math.min(best[gi][wi], (performance.now() - t0) / 60);
      }));
    }
    return groups.map((g, gi) => ({ name: g.name, ways: g.ways.map(([name], wi) => ({ name, ms: best[gi][wi] })) }));
  });
  for (const group of groups) {
    console.log(`${group.name} (drawn and rasterised, best of 8 rounds of 60):`);
    for (const way of group.ways)
      console.log(`  ${way.name}: ${way.ms.toFixed(3)} ms, ${(way.ms / group.ways[0].ms).toFixed(2)} of the first`);
  }
} finally {
  await browser.close();
}
