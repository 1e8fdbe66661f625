// Shared set-up of the rack page's browser tests: one test host (the real processor playing the
// test vocal, the real editor counting as shown so that it pushes its state) and one Chromium
// page with the editor's page loaded. Not a test file itself.

import { before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { LineProgram, launchChromium, until } from "../support/browser.mjs";

export const designSize = { width: 1536, height: 948 };
export const smallestSize = { width: 614, height: 379 };

export const rig = { host: null, browser: null, page: null, pageUrl: null };

/** Starts the host and the browser before the file's tests and ends them after. `options.env`
    adds to or overrides the host's environment: an object, or an async function of the host's
    home folder that returns one (run first, so that stand-ins can start before the host). */
export function useRackPage(name, options = {}) {
  const home = mkdtempSync(join(tmpdir(), `zuri-web-${name}-`));
  rig.home = home;
  before(async () => {
    const extra = typeof options.env === "function" ? await options.env(home) : options.env || {};
    rig.host = new LineProgram(process.env.ZURI_TEST_HOST, [], {
      HOME: home,
      KIV_RACK_NO_SCAN: "1",
      KIV_RACK_SKIP_ONBOARDING: "1",
      ...extra,
    });
    [, rig.pageUrl] = await rig.host.line(/^url (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/)$/, 60000);
    rig.browser = await launchChromium();
    rig.page = await rig.browser.newPage({ viewport: designSize });
    rig.page.on("pageerror", (error) => { rig.pageErrors.push(error.message); });
    rig.pageErrors = [];
  });
  after(async () => {
    await rig.browser?.close();
    if (rig.host) assert.deepEqual(await rig.host.stop(20000), { code: 0, signal: null });
    rmSync(home, { recursive: true, force: true });
  });
}

/** Loads the page afresh and waits until its panels show the editor's first state. */
export async function openRackPage() {
  await rig.page.goto(rig.pageUrl);
  await until("the page to show the chain", () => rig.page.evaluate(() =>
    !!window.__kivPage && window.__kivPage.store.pushes > 0 && document.querySelectorAll(".tile").length > 0), 20000);
}

/** The processor's value of a built-in parameter as the editor last pushed it. */
export function pushedValue(id) {
  return rig.page.evaluate((paramId) => window.__kivPage.store.state.params[paramId], id);
}

/** Waits until the pushed value of `id` satisfies `test`; returns it. */
export async function awaitValue(id, test, what) {
  let last;
  await until(what || `parameter ${id}`, async () => test((last = await pushedValue(id))), 10000);
  return last;
}

/** One operation of the editor's native function, called from the page. */
export function hostCall(operation, payload = {}) {
  return rig.page.evaluate(([op, p]) => window.__kivPage.hostCall(op, p), [operation, payload]);
}

/** Page actions the editor received from host line `from` on, parsed. */
export function actionsSince(from) {
  const actions = [];
  for (const line of rig.host.lines.slice(from)) {
    const found = line.match(/^event plimFxAction (.*)$/);
    if (found) actions.push(JSON.parse(found[1]));
  }
  return actions;
}

/** Opens a unit by clicking its tile and waits for the editor to confirm the selection. */
export async function openUnit(key) {
  await rig.page.click(`.tile[data-key="${key}"]`);
  await until(`unit ${key} to open`, () => rig.page.evaluate((k) =>
    window.__kivPage.store.state.selectedEffect === k && document.querySelector("#module").dataset.unit === k, key));
}

/** The sheet row of a parameter (range, default, step). */
export function specOf(id) {
  return rig.page.evaluate((paramId) => window.__kivPage.sheet.spec(paramId), id);
}
