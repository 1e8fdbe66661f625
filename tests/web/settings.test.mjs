// Settings against the real editor: every preference set from the page and read back through the
// host function "prefs", typed values clamped to each preference's range, the page's own
// preferences changing the page (editor size, motion, push rate), simple mode and hints, the
// vendor's links through the launcher, and Settings > Privacy with the profile, its reset and
// its reveal.

import { test } from "node:test";
import assert from "node:assert/strict";
import { until } from "../support/browser.mjs";
import { rig, useRackPage, openRackPage, hostCall } from "./rackpage.mjs";

useRackPage("settings");

async function openSettings(section) {
  if (await rig.page.isHidden("#settings")) await rig.page.click("#settings-open");
  await rig.page.click(`.settings__tab[data-section="${section}"]`);
  await rig.page.waitForSelector(`.settings__page[data-section="${section}"]:not([hidden])`);
}

async function storedPrefs() {
  return (await hostCall("prefs")).prefs;
}

async function awaitStored(key, expected) {
  let last;
  await until(`${key} stored as ${JSON.stringify(expected)}`, async () => {
    last = (await storedPrefs())[key];
    return JSON.stringify(last) === JSON.stringify(expected);
  });
  return last;
}

async function typeInto(key, text) {
  await rig.page.fill(`#pref-${key}`, text);
  await rig.page.press(`#pref-${key}`, "Enter");
}

const message = (key) => rig.page.textContent(`.settings__row[data-pref="${key}"] .settings__message`);

test("every preference is set from the page and read back through prefs", async () => {
  await openRackPage();
  const table = await rig.page.evaluate(async () => (await import("./js/settings.js")).prefTable);
  // What the page sets for each preference: the opposite of a switch's default, another choice,
  // a number inside the range, one folder.
  const wanted = {
    builtinOnly: true, autotuneLowLatency: false, presetLoad: "keep", presetCovers: false,
    defaultVerbSendDb: -30, defaultDelaySendDb: -12.5, uiScale: 0.75, reduceMotion: true, lowCpu: true,
    talkPills: false, pillCount: 4, childWindows: false, aiEnabled: false, aiAutoApply: false, aiConfidence: "high",
    undoHistory: 120, hostEventLog: true, scanFolders: ["/opt/plug-ins/vst3"], learn: false, aiUseProfile: false,
  };
  assert.deepEqual(table.map((row) => row.key).sort(), Object.keys(wanted).sort(), "the table covers every preference");

  // A switch shows what prefs.json holds, or its default (the first run writes some, such as
  // builtinOnly), and a click turns it round.
  const first = await storedPrefs();
  for (const row of table) {
    await openSettings(row.section);
    const id = `#pref-${row.key}`;
    if (row.type === "bool") {
      const shown = row.key in first ? first[row.key] : row.def;
      assert.equal(await rig.page.getAttribute(id, "aria-checked"), String(shown), `${row.key} shows its value`);
      wanted[row.key] = !shown;
    }
    const value = wanted[row.key];
    if (row.type === "bool") {
      await rig.page.click(id);
    } else if (row.type === "choice") {
      await rig.page.selectOption(id, value);
    } else if (row.type === "folders") {
      await rig.page.fill(id, value[0]);
      await rig.page.click(`.settings__row[data-pref="${row.key}"] >> text=Add`);
    } else {
      await typeInto(row.key, row.percent ? `${value * 100}` : String(value));
    }
    await awaitStored(row.key, value);
  }
  const stored = await storedPrefs();
  for (const [key, value] of Object.entries(wanted)) assert.deepEqual(stored[key], value, key);

  // Switching them back: the dialog shows what prefs.json holds.
  await rig.page.reload();
  await until("the page", () => rig.page.evaluate(() => !!window.__kivPage?.settings && window.__kivPage.prefs.loaded));
  await openSettings("assistant");
  assert.equal(await rig.page.getAttribute("#pref-aiEnabled", "aria-checked"), String(wanted.aiEnabled));
  assert.equal(await rig.page.inputValue("#pref-undoHistory"), "120");
  assert.equal(await rig.page.inputValue("#pref-aiConfidence"), "high");
  for (const row of table) await hostCall("setPref", { key: row.key, value: row.key in first ? first[row.key] : row.def });
});

test("typed values are clamped to each preference's range, and what is no number is refused", async () => {
  await openRackPage();
  const cases = [
    ["assistant", "undoHistory", "500", 200, "Kept within 10 to 200."],
    ["assistant", "undoHistory", "3", 10, "Kept within 10 to 200."],
    ["interface", "pillCount", "2", 3, "Kept within 3 to 6."],
    ["interface", "pillCount", "4.6", 5, ""],
    ["sound", "defaultVerbSendDb", "-60", -40, "Kept within −40.0 dB to 0.0 dB."],
    ["sound", "defaultDelaySendDb", "+6 dB", 0, "Kept within −40.0 dB to 0.0 dB."],
    ["interface", "uiScale", "30%", 0.4, "Kept within 40% to 100%."],
  ];
  for (const [section, key, typed, stored, words] of cases) {
    await openSettings(section);
    await typeInto(key, typed);
    await awaitStored(key, stored);
    assert.equal(await message(key), words, `${key} ${typed}`);
  }
  await typeInto("uiScale", "1e400");
  assert.equal(await message("uiScale"), "Type a number.");
  await typeInto("uiScale", "abc");
  assert.equal(await message("uiScale"), "Type a number.");
  assert.equal(await rig.page.inputValue("#pref-uiScale"), "40%");
  assert.equal((await storedPrefs()).uiScale, 0.4);
  await hostCall("setPref", { key: "uiScale", value: 1 });
});

test("the page's own preferences change the page", async () => {
  await openRackPage();

  // Interface scale: the editor takes the new size at once.
  await openSettings("interface");
  await typeInto("uiScale", "50");
  await until("the editor at half size", async () => (await rig.host.ask("size", /^size (\d+) (\d+)$/))[0] === "size 768 474");
  await typeInto("uiScale", "100");
  await until("the editor at full size", async () => (await rig.host.ask("size", /^size (\d+) (\d+)$/))[0] === "size 1536 948");

  // Reduce motion: the page's animations stop.
  const spin = () => rig.page.evaluate(() => getComputedStyle(document.querySelector(".preset-overlay__spinner")).animationName);
  assert.equal(await spin(), "preset-spin");
  await rig.page.click("#pref-reduceMotion");
  await until("no animation", async () => (await spin()) === "none");
  await rig.page.click("#pref-reduceMotion");
  await until("the animation back", async () => (await spin()) === "preset-spin");

  // Low CPU: the page takes the editor's pushes a few times a second instead of twenty.
  const rate = async () => {
    const start = await rig.page.evaluate(() => window.__kivPage.store.pushes);
    await rig.page.waitForTimeout(2000);
    return ((await rig.page.evaluate(() => window.__kivPage.store.pushes)) - start) / 2;
  };
  const normal = await rate();
  assert.ok(normal >= 12, `${normal} pushes a second normally`);
  await rig.page.click("#pref-lowCpu");
  await awaitStored("lowCpu", true);
  const low = await rate();
  assert.ok(low <= 6, `${low} pushes a second in low-CPU mode`);
  // Meters still move, from merged pushes.
  const peaks = new Set();
  await until("the output peak to move", async () => {
    peaks.add(await rig.page.evaluate(() => window.__kivPage.store.state.peak));
    return peaks.size >= 3;
  }, 10000, 100);
  await rig.page.click("#pref-lowCpu");
  await awaitStored("lowCpu", false);

  // Suggestion pills: the assistant shows as many as set, or none.
  const pills = () => rig.page.evaluate(() => {
    const group = document.querySelector(".chat__pills");
    return group && !group.hidden ? group.children.length : 0;
  });
  await typeInto("pillCount", "3");
  await until("three pills", async () => (await pills()) === 3);
  await typeInto("pillCount", "6");
  await until("six pills", async () => (await pills()) === 6);
  await rig.page.click("#pref-talkPills");
  await until("no pills", async () => (await pills()) === 0);
  await rig.page.click("#pref-talkPills");
  await until("the pills back", async () => (await pills()) === 6);
  await typeInto("pillCount", "5");

  // Simple mode and hints live in the editor's own settings.
  await rig.page.click("#pref-simpleMode");
  await until("simple mode", () => rig.page.evaluate(() => window.__kivPage.store.state.uiMode === "simple"));
  assert.equal(await rig.page.getAttribute("#app", "data-mode"), "simple");
  await rig.page.click("#pref-simpleMode");
  await until("full mode", () => rig.page.evaluate(() => window.__kivPage.store.state.uiMode === "normal"));
  const hints = await rig.page.evaluate(() => window.__kivPage.store.state.hintsEnabled);
  await rig.page.click("#pref-hints");
  await until("hints switched", () => rig.page.evaluate((h) => window.__kivPage.store.state.hintsEnabled === !h, hints));
  await rig.page.click("#pref-hints");
  await until("hints back", () => rig.page.evaluate((h) => window.__kivPage.store.state.hintsEnabled === h, hints));
  assert.deepEqual(rig.pageErrors, []);
});

test("a preference the assistant changes shows in the open dialog", async () => {
  await openRackPage();
  await openSettings("assistant");
  // Another writer of prefs.json (here the host function itself): the pushed revision rises.
  await hostCall("setPref", { key: "aiConfidence", value: "medium" });
  await until("the dialog to follow", async () => (await rig.page.inputValue("#pref-aiConfidence")) === "medium");
  await hostCall("setPref", { key: "aiConfidence", value: "low" });
});

test("help links open through the launcher", async () => {
  await openRackPage();
  await openSettings("help");
  const from = rig.host.lines.length;
  await rig.page.click("text=Help centre");
  await rig.host.line(/^launched https:\/\/wavesaudio\.zendesk\.com\/$/, 10000, from);
  await until("the link's message", async () => (await rig.page.textContent(".settings__page[data-section=help] .settings__message")) === "Opened in your browser.");
});

test("Settings > Privacy shows the profile, resets it and reveals its file", async () => {
  await openRackPage();
  await hostCall("setPref", { key: "learn", value: true });
  await hostCall("usage", { kind: "said", value: "make it more <b>trap</b> please" });
  await openSettings("privacy");
  await until("the profile with the genre", async () => (await rig.page.textContent(".settings__profile")).includes("- trap (1)"));
  const profile = await rig.page.textContent(".settings__profile");
  assert.ok(profile.startsWith("# KIV Zuri - your profile"), profile.slice(0, 60));
  assert.ok(profile.includes('"make it more <b>trap</b> please"'), "said texts are shown as text");
  assert.equal(await rig.page.locator(".settings__profile b").count(), 0);

  // Reset asks once, then forgets the usage.
  await rig.page.click("text=Reset profile");
  assert.equal(await rig.page.textContent(".button--danger"), "Reset: are you sure?");
  assert.equal(Object.keys((await hostCall("prefs")).usage).length > 0, true, "the first click only asks");
  await rig.page.click(".button--danger");
  await until("the profile reset", async () => !(await rig.page.textContent(".settings__profile")).includes("trap"));
  assert.ok((await rig.page.textContent(".settings__profile")).includes("## Genres\n- (nothing yet)"));
  assert.deepEqual((await hostCall("prefs")).usage, {});

  // Reveal shows profile.md in the file browser (the launcher fake prints it).
  const { profilePath } = await hostCall("prefs");
  assert.equal(await rig.page.textContent(".settings__path"), profilePath);
  const from = rig.host.lines.length;
  await rig.page.click("text=Show file");
  const [, revealed] = await rig.host.line(/^revealed (.*)$/, 10000, from);
  assert.equal(revealed, profilePath);
  assert.ok(revealed.endsWith("profile.md"));
});
