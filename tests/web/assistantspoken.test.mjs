// A spoken turn against the real processor: the microphone button starts listening, the live
// waveform follows the voice arriving on the plug-in's input, the speech is recognised with the
// build's command grammar, and the request is answered in the chat with its change made.

import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildFolderOf, until } from "../support/browser.mjs";
import { awaitValue, openRackPage, pushedValue, rig, useRackPage } from "./rackpage.mjs";

const scratch = mkdtempSync(join(tmpdir(), "zuri-web-assistant-spoken-"));
const speech = join(scratch, "reset-everything.wav");
const quiet = join(scratch, "quiet.wav");

useRackPage("assistant-spoken", {
  env: async (home) => {
    // The recogniser's grammar and dictionary, where the plug-in looks for its speech model.
    const models = join(home, "Library", "Application Support", "PlimFX", "Models");
    mkdirSync(models, { recursive: true });
    const built = join(buildFolderOf(process.env.ZURI_TEST_HOST), "speech");
    for (const name of ["zuri-commands.gram", "zuri-commands.dict"]) copyFileSync(join(built, name), join(models, name));
    // The request, spoken at the input's rate, then four seconds of room so that listening ends.
    const raw = join(scratch, "raw.wav");
    execFileSync("espeak-ng", ["-w", raw, "--", "reset everything"]);
    execFileSync("sox", [raw, "-r", "48000", "-c", "1", speech, "pad", "0.3", "4"]);
    execFileSync("sox", ["-n", "-r", "48000", "-c", "1", quiet, "trim", "0", "2"]);
    return {};
  },
});
after(() => rmSync(scratch, { recursive: true, force: true }));

test("a spoken request is heard, shown as a live waveform, recognised and answered in the chat", async () => {
  await openRackPage();
  // The request takes the rack back to a fresh one; this parameter is moved away from it first.
  const fresh = await pushedValue("tair_high");
  await rig.page.evaluate(() => window.__kivPage.hostCall("set", { target: "builtin", id: "tair_high", value: 0.9 }));
  const moved = await awaitValue("tair_high", (v) => Math.abs(v - fresh) > 0.1, "the air to move");
  await rig.page.evaluate(() => {
    window.__heard = { listening: false, wave: 0, drawn: false };
    window.__kivPage.store.subscribe((s) => {
      if (s.voice !== "listening") return;
      window.__heard.listening = true;
      const peak = Math.max(0, ...(Array.isArray(s.voiceWave) ? s.voiceWave.map((v) => Math.abs(Number(v) || 0)) : []));
      window.__heard.wave = Math.max(window.__heard.wave, peak);
      window.__heard.drawn ||= !document.querySelector(".mic__wave").hidden;
    });
  });

  // The command recogniser gets a synthetic voice right at least two times in three (as the
  // speech tests hold it to), so the request is said up to three times.
  const heard = [];
  for (let attempt = 0; attempt < 3 && !heard.includes("reset everything"); ++attempt) {
    // A quiet room while the microphone opens; the request is spoken once it listens.
    await rig.host.ask(`input ${quiet}`, /^input set$/);
    const turns = await rig.page.evaluate(() => document.querySelectorAll(".chat__entry--user").length);
    await rig.page.evaluate(() => { window.__heard.listening = false; });
    await rig.page.click(".mic");
    await until("listening", () => rig.page.evaluate(() => window.__heard.listening), 10000);
    await rig.host.ask(`input ${speech}`, /^input set$/);
    await until("the spoken turn to end", () => rig.page.evaluate((n) =>
      document.querySelectorAll(".chat__entry--user").length > n && window.__kivPage.store.state.voice === "idle", turns), 30000)
      .catch(() => null);
    heard.push(await rig.page.evaluate(() => [...document.querySelectorAll(".chat__entry--user .chat__text")].at(-1)?.textContent.trim().toLowerCase() ?? ""));
  }
  assert.ok(heard.includes("reset everything"), `heard ${JSON.stringify(heard)}`);
  assert.ok(await rig.page.evaluate(() => window.__heard.wave > 0 && window.__heard.drawn), "a live waveform while listening");
  await awaitValue("tair_high", (v) => Math.abs(v - fresh) < 1e-4 && v !== moved, "the air to be fresh again");
  assert.equal(await rig.page.evaluate(() => window.__kivPage.store.state.voiceChange?.focus), "pitch");
});
