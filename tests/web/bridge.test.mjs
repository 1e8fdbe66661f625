// The editor's page in headless Chromium, served by the test host: the real processor playing the
// test vocal and the real editor, its web view running headless (the loopback bridge alone).
// One test host and one browser page serve every case; each case loads the page afresh.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { LineProgram, launchChromium, until } from "../support/browser.mjs";

const home = mkdtempSync(join(tmpdir(), "zuri-web-bridge-"));
let host, browser, page, pageUrl;

// Runs before every script of every page: records in which order the backend, the user script
// and the page's own first action arrive, and what the page's code saw of the user script.
function recordStartOrder() {
  window.__order = [];
  Object.defineProperty(window, "__KIV_SKIP_ONBOARDING", {
    configurable: true,
    get() { return undefined; },
    set(value) {
      window.__order.push("user script");
      Object.defineProperty(window, "__KIV_SKIP_ONBOARDING", { value, writable: true, configurable: true });
    },
  });
  let juce;
  Object.defineProperty(window, "__JUCE__", {
    configurable: true,
    get() { return juce; },
    set(value) {
      window.__order.push("backend");
      const emit = value.backend.emitEvent;
      value.backend.emitEvent = function (eventId, payload) {
        if (eventId === "plimFxAction" && payload && payload.action === "ready")
          window.__order.push(`page ready, onboarding skipped: ${window.__KIV_SKIP_ONBOARDING}`);
        return emit.apply(this, arguments);
      };
      juce = value;
    },
  });
}

async function stats() {
  const [, json] = await host.ask("stats", /^stats (.*)$/);
  return JSON.parse(json);
}

/** The payload of the first page action from host line `from` on that `matches`, awaited. */
async function pageAction(matches, from) {
  return until("a page action", () => {
    for (const line of host.lines.slice(from)) {
      const found = line.match(/^event plimFxAction (.*)$/);
      if (found) {
        const payload = JSON.parse(found[1]);
        if (matches(payload)) return payload;
      }
    }
    return null;
  });
}

/** Loads the page afresh and waits until the editor has its ready action. */
async function openPage() {
  const from = host.lines.length;
  await page.goto(pageUrl);
  await pageAction((payload) => payload.action === "ready", from);
}

before(async () => {
  host = new LineProgram(process.env.ZURI_TEST_HOST, [], {
    HOME: home,
    KIV_RACK_NO_SCAN: "1",
    KIV_RACK_SKIP_ONBOARDING: "1",
  });
  [, pageUrl] = await host.line(/^url (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/)$/, 60000);
  browser = await launchChromium();
  page = await browser.newPage();
  await page.addInitScript(recordStartOrder);
});

after(async () => {
  await browser?.close();
  if (host) {
    assert.deepEqual(await host.stop(20000), { code: 0, signal: null });
    assert.ok(host.lines.includes("closed"));
  }
  rmSync(home, { recursive: true, force: true });
});

test("the backend and the user script run before the page's own code", async () => {
  await openPage();
  assert.deepEqual(await page.evaluate(() => window.__order),
                   ["backend", "user script", "page ready, onboarding skipped: true"]);
  const data = await page.evaluate(() => window.__JUCE__.initialisationData);
  assert.deepEqual(data.__juce__functions, ["kivHost"]);
});

test("page actions reach the editor and native events reach the page's listeners", async () => {
  await openPage();
  await page.evaluate(() => {
    window.__heard = [];
    window.__JUCE__.backend.addEventListener("kivHeard", (payload) => window.__heard.push(payload));
  });
  await host.ask('emit kivHeard {"revision":1,"text":"ü"}', /^emitted kivHeard$/);
  await until("the page's listener to hear the event", () => page.evaluate(() => window.__heard.length === 1));
  assert.deepEqual(await page.evaluate(() => window.__heard), [{ revision: 1, text: "ü" }]);

  const from = host.lines.length;
  await page.evaluate(() => window.__JUCE__.backend.emitEvent("plimFxAction", { action: "sendText", text: "hello ü" }));
  assert.deepEqual(await pageAction((payload) => payload.action === "sendText", from),
                   { action: "sendText", text: "hello ü" });

  // Events nobody listens for are dropped on the way in.
  await page.evaluate(() => window.__JUCE__.backend.emitEvent("somethingElse", { action: "x" }));
  await page.evaluate(() => window.__JUCE__.backend.emitEvent("plimFxAction", { action: "marker" }));
  await pageAction((payload) => payload.action === "marker", from);
  assert.ok(!host.lines.slice(from).some((line) => line.startsWith("event somethingElse")));
});

test("every native-function call completes exactly once", async () => {
  await openPage();
  await page.evaluate(() => {
    window.__completions = new Map();
    window.__JUCE__.backend.addEventListener("__juce__complete", ({ promiseId, result }) => {
      const seen = window.__completions.get(promiseId) || [];
      seen.push(result);
      window.__completions.set(promiseId, seen);
    });
    window.__echoes = 0;
    window.__JUCE__.backend.addEventListener("echo", () => { window.__echoes += 1; });
    for (let id = 0; id < 40; ++id)
      window.__JUCE__.backend.emitEvent("__juce__invoke", { name: "kivHost", params: [{ op: "ping", id }], resultId: id });
    window.__JUCE__.backend.emitEvent("__juce__invoke", { name: "notThere", params: [], resultId: 40 });
  });
  // The page's own calls (from id 1000000 on) complete here too; only the test's are counted.
  await until("all 41 calls to complete", () => page.evaluate(() =>
    Array.from(window.__completions.keys()).filter((id) => id <= 40).length === 41));

  // A native event sent after the completions arrives after any late duplicate would have.
  await host.ask("emit echo {}", /^emitted echo$/);
  await until("the echo", () => page.evaluate(() => window.__echoes === 1));
  const completions = await page.evaluate(() => Array.from(window.__completions.entries()).filter(([id]) => id <= 40));
  for (const [id, results] of completions)
    assert.equal(results.length, 1, `call ${id} completed ${results.length} times`);
  assert.deepEqual(completions.find(([id]) => id === 40)[1][0], { ok: false, error: "unknown function" });
});

test("a hidden web view sends the page nothing", async () => {
  await openPage();
  await page.evaluate(() => {
    window.__seen = [];
    window.__JUCE__.backend.addEventListener("kivProbe", (payload) => window.__seen.push(payload.n));
  });
  await host.ask("hide", /^hidden$/);
  await host.ask('emit kivProbe {"n":1}', /^emitted kivProbe$/);
  await host.ask("show", /^shown$/);
  await host.ask('emit kivProbe {"n":2}', /^emitted kivProbe$/);
  await until("the second probe", () => page.evaluate(() => window.__seen.length > 0));
  assert.deepEqual(await page.evaluate(() => window.__seen), [2]);
});

test("a flood of actions is held at the queue cap while the message thread keeps running", async () => {
  await openPage();
  const flood = 3000, cap = 256;
  // The page asks the editor things alongside its state pushes; without pushes it is quiet, and
  // only the flood reaches the queue.
  await host.ask("showing 0", /^showing 0$/);
  await until("the page's own calls to be answered", () => page.evaluate(() =>
    !!window.__kivPage && window.__kivPage.rack.known.removed));
  await until("the queue to empty", async () => (await stats()).queued === 0);
  const before = await stats();

  // The message thread is busy for a second while the page floods: the queue fills to its cap
  // and the rest are turned away, while the audio thread plays on.
  const stallFrom = host.lines.length;
  await host.ask("stall 1000", /^stalling$/);
  await page.evaluate((count) => {
    for (let i = 0; i < count; ++i)
      window.__JUCE__.backend.emitEvent("plimFxAction", { action: "flood", i });
  }, flood);
  await host.line(/^stalled$/, 10000, stallFrom);

  const settled = await until("the flood to be handled or turned away", async () => {
    const now = await stats();
    return now.flood + (now.dropped - before.dropped) === flood && now.queued === 0 ? now : null;
  });
  assert.equal(settled.flood, cap);
  assert.equal(settled.dropped - before.dropped, flood - cap);
  assert.ok(settled.blocks - before.blocks >= 40, `audio played ${settled.blocks - before.blocks} blocks`);

  // The message thread still answers and its timer ticks.
  const later = await until("the timer to tick on", async () => {
    const now = await stats();
    return now.ticks > settled.ticks ? now : null;
  });
  assert.ok(later.connected);
  await host.ask("showing auto", /^showing auto$/);
});

test("a page from another origin cannot open the bridge's socket", async () => {
  await openPage();
  const socketUrl = pageUrl.replace("http://", "ws://") + "__juce__/socket";
  const other = await browser.newPage();
  try {
    await other.goto("about:blank");
    const outcome = await other.evaluate((url) => new Promise((resolve) => {
      const socket = new WebSocket(url);
      socket.onopen = () => resolve("open");
      socket.onclose = () => resolve("closed");
    }), socketUrl);
    assert.equal(outcome, "closed");

    const status = await page.evaluate(async (origin) => (await fetch(origin + "/0123/index.html")).status,
                                       new URL(pageUrl).origin);
    assert.equal(status, 403);
  } finally {
    await other.close();
  }
  assert.ok((await stats()).connected, "the editor's own page keeps its socket");
});
