// The page's actions and the native host function, driven from headless Chromium through the
// real page's shim (window.__JUCE__) against the test host: the real processor playing the test
// vocal and the real editor. What changed is read back from the processor through the host.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { LineProgram, launchChromium, until } from "../support/browser.mjs";

const home = mkdtempSync(join(tmpdir(), "zuri-web-host-"));
const hostEnv = {
  HOME: home,
  KIV_RACK_NO_SCAN: "1",
  KIV_RACK_SKIP_ONBOARDING: "1",
  // A voice that counts as available; nothing listens on the discard port, so nothing is spoken.
  PLIM_TTS_API_KEY: "test-key",
  PLIM_TTS_BASE_URL: "http://127.0.0.1:9",
};
let host, browser, page, pageUrl;

// The spoken greeting pushes the state a moment after the page is ready; only its own test has it.
const credentials = join(home, ".config", "PLIM", "credentials.json");
function setCredential(key, value) {
  const all = existsSync(credentials) ? JSON.parse(readFileSync(credentials, "utf8")) : {};
  all[key] = value;
  mkdirSync(join(home, ".config", "PLIM"), { recursive: true });
  writeFileSync(credentials, JSON.stringify(all));
}
setCredential("voice_greeting", "0");

async function startHost() {
  host = new LineProgram(process.env.ZURI_TEST_HOST, [], hostEnv);
  [, pageUrl] = await host.line(/^url (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/)$/, 60000);
}

async function stopHost() {
  assert.deepEqual(await host.stop(20000), { code: 0, signal: null });
}

/** Runs before the page's own scripts: keeps every state push and every native-call completion
    from the moment the shim exists, and offers the page's host function as a promise. */
function recordFromTheStart() {
  window.__states = [];
  window.__completions = new Map();
  window.__nextCall = 1;
  let juce;
  Object.defineProperty(window, "__JUCE__", {
    configurable: true,
    get() { return juce; },
    set(value) {
      juce = value;
      const backend = value.backend;
      backend.addEventListener("plimFxState", (state) => window.__states.push(state));
      backend.addEventListener("__juce__complete", ({ promiseId, result }) => {
        const seen = window.__completions.get(promiseId) || [];
        seen.push(result);
        window.__completions.set(promiseId, seen);
      });
      window.__kivHost = (op, payload) => new Promise((resolve) => {
        const id = window.__nextCall++;
        const poll = () => (window.__completions.has(id) ? resolve(window.__completions.get(id)[0]) : setTimeout(poll, 5));
        backend.emitEvent("__juce__invoke", { name: "kivHost", params: payload === undefined ? [op] : [op, payload], resultId: id });
        poll();
      });
    },
  });
}

/** Loads the page afresh (the page says ready itself) and waits for its first full state. */
async function openPage() {
  await page.goto(pageUrl);
  await until("the first full state", () => page.evaluate(() => window.__states.length > 0));
}

const kivHost = (op, payload) => page.evaluate(([o, p]) => window.__kivHost(o, p), [op, payload]);
const action = (message) => page.evaluate((m) => window.__JUCE__.backend.emitEvent("plimFxAction", m), message);

async function param(id) {
  const [, value] = await host.ask(`param ${id}`, new RegExp(`^param ${id} (\\S+)$`));
  return Number(value);
}

before(async () => {
  await startHost();
  browser = await launchChromium();
  page = await browser.newPage();
  await page.addInitScript(recordFromTheStart);
});

after(async () => {
  await browser?.close();
  if (host && !host.exited) await stopHost();
  rmSync(home, { recursive: true, force: true });
});

test("each page action pushes the state as the editor says: all of it, what changed, or nothing", async () => {
  await openPage();
  await host.ask("timer off", /^timer off$/);
  // "ready" always pushes everything: its push tells how many parameters a full push carries.
  const readyFrom = await page.evaluate(() => window.__states.length);
  await action({ action: "ready" });
  await kivHost("scanState");
  const fullCount = await page.evaluate((n) => Math.max(...window.__states.slice(n).map((s) => Object.keys(s.params || {}).length)), readyFrom);
  assert.ok(fullCount > 100, `a full push carries ${fullCount} parameters`);

  // After each action a host call that completes shows that the action was handled (the page's
  // messages are handled in order); the pushes that came before it are the action's. An action
  // that leaves nothing to push never follows one that re-checks values a moment later.
  const cases = [
    [{ action: "resize", scale: 0.5 }, "none"],
    [{ action: "activeEffect", effect: "comp", name: "Comp" }, "delta"],
    [{ action: "resetEffect" }, "none"],
    [{ action: "resetEffect", effect: "comp" }, "full"],
    [{ action: "setUiMode", mode: "simple" }, "delta"],
    [{ action: "setEffectOrder", ids: ["pitch"] }, "full"],
    [{ action: "setParameter", id: "comp_ratio", value: 5 }, "delta"],
    [{ action: "setParameter", id: "no_such_parameter", value: 5 }, "none"],
    [{ action: "gestureBegin", id: "comp_ratio" }, "delta"],
    [{ action: "gestureEnd", id: "comp_ratio" }, "delta"],
    [{ action: "undo" }, "none"],
    [{ action: "noSuchAction" }, "none"],
  ];
  for (const [message, expected] of cases) {
    const from = await page.evaluate(() => window.__states.length);
    await action(message);
    await kivHost("scanState");
    const pushes = await page.evaluate((n) => window.__states.slice(n).map((s) => Object.keys(s.params || {}).length), from);
    const seen = pushes.length === 0 ? "none" : pushes.some((n) => n === fullCount) ? "full" : "delta";
    assert.equal(seen, expected, JSON.stringify(message).slice(0, 80));
  }
  await host.ask("timer on", /^timer on$/);
});

test("a drag is one undo step landing exactly on its final value", async () => {
  await openPage();
  const original = await param("comp_ratio");
  await action({ action: "gestureBegin", id: "comp_ratio" });
  for (const value of [3, 5.5, 7.5]) await action({ action: "setParameter", id: "comp_ratio", value });
  await action({ action: "gestureEnd", id: "comp_ratio" });
  await kivHost("scanState");
  assert.equal(await param("comp_ratio"), 7.5);

  await action({ action: "undo" });
  await kivHost("scanState");
  assert.equal(await param("comp_ratio"), original);
});

test("every host call completes exactly once, unknown names included", async () => {
  await openPage();
  const names = [
    "scanState", "catalog", "prefs", "setPref", "usage", "resetProfile", "pluginsInfo", "bugReportInfo", "slots",
    "hostedFaceGet", "hostedFaceSet", "busFaceSize", "pluginWindow", "load", "clear", "bypass", "position", "editor",
    "face", "presetOverlayReady", "overlay", "robotFrame", "mix", "move", "duplicate", "place", "addToBus", "openUrl",
    "busReturn", "busPre", "busBypass", "busMute", "busSolo", "busSend", "moduleOff", "compHint", "compStatus",
    "sendGroups", "sendLayout", "setSendLayout", "setSendGroup", "removedModules", "unremoveModule", "params",
    "allParams", "set", "agentHistory", "agentBusy", "noSuchOperation", "SLOTS", "",
  ];
  const hostile = { slot: 1e300, bus: -5, x: "wide", w: null, id: "\"<script>".repeat(500), rects: [5, null], url: "javascript:alert(1)" };
  const results = await page.evaluate(async ([ops, bad]) => {
    const first = window.__nextCall;
    const calls = [];
    for (const op of ops)
      for (const payload of [undefined, {}, bad, "text"]) calls.push(window.__kivHost(op, payload));
    await Promise.all(calls);
    const last = window.__nextCall;
    // A late duplicate would arrive before the answer to one more call.
    await window.__kivHost("scanState");
    const counts = [];
    for (let id = first; id < last; ++id) counts.push((window.__completions.get(id) || []).length);
    return { counts, unknown: window.__completions.get(first + ops.indexOf("noSuchOperation") * 4)[0] };
  }, [names, hostile]);
  assert.equal(results.counts.length, names.length * 4);
  assert.ok(results.counts.every((n) => n === 1), `completions per call: ${results.counts.join(",")}`);
  assert.equal(results.unknown, undefined);
  assert.ok(!host.lines.some((line) => line.startsWith("launched")), "no link was opened");
});

test("links open only for the vendor's secure pages, through the launcher", async () => {
  await openPage();
  const cases = [
    ["https://waves.com/support", true],
    ["https://www.waves.com/", true],
    ["https://shop.waves.com/plugins?x=1", true],
    ["https://wavesaudio.zendesk.com/hc", true],
    ["http://waves.com/", false],
    ["https://waves.com.example.net/", false],
    ["https://user:pass@waves.com/", false],
    ["https://waves.com:8443/", false],
    ["https://evilwaves.com/", false],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
  ];
  for (const [url, allowed] of cases) {
    const from = host.lines.length;
    assert.equal(await kivHost("openUrl", { url }), allowed, url);
    await host.ask("param comp_ratio", /^param comp_ratio/);
    const launched = host.lines.slice(from).filter((line) => line.startsWith("launched "));
    assert.deepEqual(launched, allowed ? [`launched ${url}`] : [], url);
  }
});

test("a zam-plugins VST3 loads by id into a slot and its face lands on the value it shows", async () => {
  await openPage();
  const [, id] = await host.ask("catalog-add /usr/lib/vst3/ZamComp.vst3", /^catalog-added (\S+)$/);
  const loaded = await kivHost("load", { slot: 2, id });
  assert.equal(loaded.ok, true, loaded.error);
  assert.equal(loaded.error, "");
  assert.ok(Array.isArray(loaded.slots));
  assert.ok(JSON.stringify(loaded.slots).includes("ZamComp"));
  // The load is learnt: the profile's usage counts the plug-in.
  const usage = (await kivHost("prefs")).usage;
  assert.ok(Object.keys(usage.plugins || {}).some((name) => name.includes("ZamComp")), JSON.stringify(usage));

  // The page draws Attack on a plain 0..100 scale; the plug-in's own curve puts the text it shows
  // at half way somewhere the page's arithmetic would miss.
  const [, key, , shown] = await host.ask("hosted 2 Attack", /^hosted (\S+) (\S+) (.*)$/);
  const shownNumber = Number.parseFloat(shown);
  assert.ok(Number.isFinite(shownNumber), shown);
  assert.equal(await kivHost("hostedFaceSet", { slot: 2, key, value: shownNumber, min: 0, max: 100 }), true);
  const [, , value] = await host.ask("hosted 2 Attack", /^hosted (\S+) (\S+) (.*)$/);
  assert.ok(Math.abs(Number(value) - 0.5) < 1e-4, `landed at ${value}`);
  const face = await kivHost("hostedFaceGet", { slot: 2, keys: [key] });
  assert.ok(Math.abs(face.values[key].norm - 0.5) < 1e-4);

  assert.ok(Array.isArray(await kivHost("clear", { slot: 2 })));
  await host.ask("hosted 2 Attack", /^hosted none$/);
});

test("the greeting's rotation carries on after the editor is made again", async () => {
  setCredential("voice_greeting", "1");
  const rotation = () => (existsSync(credentials) ? JSON.parse(readFileSync(credentials, "utf8")).greeting_rotation : undefined);
  const greetings = ["Yo. Let's cook.", "What artist you want?", "Session's live.", "Ready to record.",
                     "Name an artist.", "We in the booth.", "What's good?", "Talk to me."];

  // The greeting comes once per editor: each round starts a fresh test host.
  const greetedAfterStart = async () => {
    if (host && !host.exited) await stopHost();
    const before = rotation() ?? 0;
    await startHost();
    await openPage();
    await until("the greeting", () => rotation() === (before + 1) % 8, 10000);
    await until(`greeting ${before} shown`, async () =>
      (await page.evaluate(() => JSON.stringify(window.__states))).includes(JSON.stringify(greetings[before])), 10000);
    return before;
  };

  const first = await greetedAfterStart();
  const second = await greetedAfterStart();
  assert.equal(second, (first + 1) % 8);
});
