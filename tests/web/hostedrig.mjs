// The shared rig of the hosted-slot browser tests: the test host with a fresh home and the page
// in Chromium, the page's host-function calls and the editor's face fits recorded from the start,
// and the small page steps those tests share (the plug-in browser, a card's menu, a range input).

import { before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { LineProgram, launchChromium, until } from "../support/browser.mjs";

/** Records every call of the page's host function (operation and payload) and every face fit
    the editor reports, from the start. Runs in the page. */
function recordHostCalls() {
  window.__hostCalls = [];
  window.__fits = [];
  let juce;
  Object.defineProperty(window, "__JUCE__", {
    configurable: true,
    get() { return juce; },
    set(value) {
      juce = value;
      value.backend.addEventListener("kivFaceFit", (fit) => window.__fits.push(fit));
      const emit = value.backend.emitEvent.bind(value.backend);
      value.backend.emitEvent = (eventId, payload) => {
        if (eventId === "__juce__invoke" && payload && payload.name === "kivHost")
          window.__hostCalls.push({ op: payload.params[0], payload: payload.params[1] });
        return emit(eventId, payload);
      };
    },
  });
}

/** The rig's live parts, filled in by the `before` hook that `useHostedRig` installs. */
export const rig = { host: null, page: null, home: "", pageErrors: [] };

/** Starts the test host (with `env` over a fresh home and no onboarding) and the page before the
    file's tests, with the built-in-only setting off so that buses can hold other makers'
    plug-ins; stops both after them and checks the host ends cleanly. */
export function useHostedRig(name, env = {}) {
  let browser = null;
  before(async () => {
    rig.home = mkdtempSync(join(tmpdir(), `zuri-web-${name}-`));
    rig.host = new LineProgram(process.env.ZURI_TEST_HOST, [], { HOME: rig.home, KIV_RACK_SKIP_ONBOARDING: "1", ...env });
    const [, pageUrl] = await rig.host.line(/^url (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/)$/, 60000);
    browser = await launchChromium();
    rig.page = await browser.newPage({ viewport: { width: 1536, height: 948 } });
    rig.page.on("pageerror", (error) => rig.pageErrors.push(error.message));
    await rig.page.addInitScript(recordHostCalls);
    await rig.page.goto(pageUrl);
    // First run turns the built-in-only setting on.
    await until("the host function", () => rig.page.evaluate(() => !!window.__kivPage), 20000);
    await rig.page.evaluate(() => window.__kivPage.hostCall("setPref", { key: "builtinOnly", value: false }));
    await until("the page to be built", () => rig.page.evaluate(() => document.querySelector("#app").dataset.built === "true"
      && window.__kivPage.store.pushes > 0 && !document.querySelector("#hosted-rack").hidden), 20000);
  });
  after(async () => {
    await browser?.close();
    if (rig.host) assert.deepEqual(await rig.host.stop(20000), { code: 0, signal: null });
    if (rig.home) rmSync(rig.home, { recursive: true, force: true });
  });
}

export const hostCall = (op, payload = {}) => rig.page.evaluate(([o, p]) => window.__kivPage.hostCall(o, p), [op, payload]);
export const slots = () => hostCall("slots");
export const callsSince = (from, op) => rig.page.evaluate(([n, o]) => window.__hostCalls.slice(n).filter((c) => c.op === o), [from, op]);
export const callCount = () => rig.page.evaluate(() => window.__hostCalls.length);

export async function openBrowser() {
  await rig.page.click(".hosted__add");
  await rig.page.waitForSelector(".browser:not([hidden])");
}

export async function loadFromBrowser(name, target) {
  await openBrowser();
  await rig.page.fill(".browser__search", name);
  await rig.page.selectOption(".browser__target", target);
  await rig.page.click(`.browser__load[aria-label="Load ${name} (VST3)"]`);
  await rig.page.waitForSelector(".browser", { state: "hidden" });
}

export async function menu(card, item) {
  await rig.page.click(`${card} .hslot__more`);
  await rig.page.click(`.popup-menu button:text-is("${item}")`);
}

export async function setRange(selector, value) {
  await rig.page.$eval(selector, (input, v) => {
    input.value = String(v);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
  }, value);
}
