// The assistant figure and the first-run tour against the real processor, on a first opening
// (no settings yet) without the onboarding switch: the tour walks the page step by step and
// speaks each step, is shown once, and the figure reports its frame, hears the editor's clicks
// and can be hidden.

import { test } from "node:test";
import assert from "node:assert/strict";
import { until } from "../support/browser.mjs";
import { actionsSince, hostCall, rig, useRackPage } from "./rackpage.mjs";

useRackPage("assistant-tour", { env: { KIV_RACK_SKIP_ONBOARDING: "" } });

async function openPage() {
  await rig.page.goto(rig.pageUrl);
  await until("the page to show the chain", () => rig.page.evaluate(() =>
    !!window.__kivPage && window.__kivPage.store.pushes > 0 && document.querySelectorAll(".tile").length > 0), 20000);
}

test("the first-run tour walks the page, speaks each step, and is shown once", async () => {
  const from = rig.host.lines.length;
  await openPage();
  assert.equal(await rig.page.evaluate(() => window.__KIV_SKIP_ONBOARDING), undefined);
  assert.equal(await rig.page.evaluate(() => window.__kivPage.store.state.showRobot), true);
  await until("the tour", () => rig.page.isVisible(".tour__card"), 10000);

  const steps = [];
  for (;;) {
    const step = await rig.page.evaluate(() => ({
      index: Number(document.querySelector(".tour").dataset.step),
      title: document.querySelector(".tour__title").textContent,
      text: document.querySelector(".tour__text").textContent,
      next: document.querySelector(".tour__next").textContent,
      focused: document.activeElement === document.querySelector(".tour__next"),
      spot: (() => { const r = document.querySelector(".tour__spot").getBoundingClientRect(); return r.width > 0 && r.height > 0; })(),
    }));
    steps.push(step);
    assert.equal(step.index, steps.length - 1);
    assert.ok(step.focused, `step ${step.index} has the focus on Next`);
    assert.ok(step.spot, `step ${step.index} has a spotlight`);
    await until(`step ${step.index} to be spoken`, () => actionsSince(from).some((a) => a.action === "tourSpeak" && a.text === `${step.title}. ${step.text}`));
    if (step.index === 1) {
      // Back goes one step back and says it again.
      await rig.page.click(".tour__back");
      await until("the step before", () => rig.page.evaluate(() => document.querySelector(".tour").dataset.step === "0"));
      await rig.page.click(".tour__next");
      await until("step 1 again", () => rig.page.evaluate(() => document.querySelector(".tour").dataset.step === "1"));
    }
    if (step.next === "Let's go") break;
    await rig.page.click(".tour__next");
    await until("the next step", () => rig.page.evaluate((i) => document.querySelector(".tour").dataset.step === String(i + 1), step.index));
  }
  assert.equal(steps.length, 6);
  assert.equal(steps[0].title, "Hey, I'm your assistant");
  const spoken = actionsSince(from).filter((a) => a.action === "tourSpeak");
  assert.equal(spoken.length, 8);   // six steps, and step 0 and step 1 twice through Back
  for (const a of spoken) assert.ok(a.text.length <= 200, "the editor keeps 200 characters of a step");

  await rig.page.click(".tour__next");
  await until("the tour to end", () => rig.page.isHidden(".tour"));
  assert.equal(await rig.page.evaluate(() => document.activeElement.classList.contains("chat__input")), true);
  await until("the tour to be remembered", async () => (await hostCall("prefs")).prefs.tourDone === true);

  // The editor still says showRobot for its whole life; the page does not show the tour again.
  await openPage();
  assert.equal(await rig.page.evaluate(() => window.__kivPage.store.state.showRobot), true);
  await until("the page's preferences", () => rig.page.evaluate(() => document.querySelector("#assistant").dataset.robot !== undefined));
  assert.equal(await rig.page.isHidden(".tour"), true);
});

test("Escape skips the tour", async () => {
  await hostCall("setPref", { key: "tourDone", value: false });
  await openPage();
  await until("the tour", () => rig.page.isVisible(".tour__card"), 10000);
  await rig.page.keyboard.press("Escape");
  await until("the tour to go", () => rig.page.isHidden(".tour"));
  await until("the skip to be remembered", async () => (await hostCall("prefs")).prefs.tourDone === true);
});

test("the figure reports its frame, answers the editor's clicks, and can be hidden", async () => {
  await openPage();
  await until("the frame to be accepted", () => rig.page.evaluate(() => document.querySelector(".robot").dataset.frame === "accepted"), 10000);
  assert.equal(await hostCall("robotFrame", { hide: false, x: 1, y: 2, w: 3, h: 4 }), true);

  await rig.host.ask(`emit kivRobotClick ${JSON.stringify({ x: 12, y: 34 })}`, /^emitted kivRobotClick$/);
  await until("the click", () => rig.page.evaluate(() => document.querySelector(".robot").dataset.clickAt === "12,34"));
  assert.equal(await rig.page.evaluate(() => document.activeElement.classList.contains("chat__input")), true);

  await rig.page.click("#assistant-tab-voice");
  const from = rig.host.lines.length;
  await rig.page.click(".voice__switch >> text=Figure");
  await until("the figure to hide", () => rig.page.isHidden(".robot"));
  await until("the editor to hear of it", () => actionsSince(from).some((a) => a.action === "robotHidden" && a.hidden === true));
  await until("the hide to be remembered", async () => (await hostCall("prefs")).prefs.robotHidden === true);

  await openPage();
  await until("the figure to stay hidden", () => rig.page.evaluate(() => document.querySelector("#assistant").dataset.robot === "hidden"), 10000);
  assert.equal(await rig.page.isHidden(".robot"), true);
  await rig.page.click("#assistant-tab-voice");
  await rig.page.click(".voice__switch >> text=Figure");
  await until("the figure to come back", () => rig.page.isVisible(".robot"));
  await until("the editor to hear of it", () => actionsSince(from).some((a) => a.action === "robotHidden" && a.hidden === false));
});

test("without a text-to-speech key the Voice setup panel says replies can't be spoken, and why", async () => {
  await openPage();
  await rig.page.click("#assistant-tab-voice");
  assert.equal(await rig.page.textContent(".voice-setup__spoken"), "Press Test to check that replies can be spoken.");
  await rig.page.click(".voice__test");
  await until("the verdict", () => rig.page.evaluate(() => document.querySelector(".voice-setup__spoken").dataset.spoken === "no"), 10000);
  assert.equal(await rig.page.textContent(".voice-setup__spoken"), "Replies can't be spoken: Voice reply unavailable. Check Voice setup.");
});
