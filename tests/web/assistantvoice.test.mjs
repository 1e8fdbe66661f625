// The assistant's voice and local AI against the real processor: a spoken reply through the
// text-to-speech stand-in with the reply level moving, the reply voice, the local AI's set-up
// progress from the model runtime stand-in and its cancel, another process's set-up shown as
// text, the microphone without a speech model pointing to the Voice setup panel, hold-to-talk
// and the live waveform.

import { after, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { until } from "../support/browser.mjs";
import { actionsSince, openRackPage, rig, useRackPage } from "./rackpage.mjs";
import { startModelRuntime, startTextToSpeech } from "./assistantstandins.mjs";

const scratch = mkdtempSync(join(tmpdir(), "zuri-web-assistant-voice-"));
const aiFolder = join(scratch, "Local AI");
const apiKey = "standin-key-7f3a";
let tts = null, runtime = null;

useRackPage("assistant-voice", {
  env: async (home) => {
    mkdirSync(join(scratch, "tts"));
    mkdirSync(aiFolder);
    tts = await startTextToSpeech(join(scratch, "tts"), apiKey);
    writeFileSync(join(scratch, "runtime.tgz"), "not a real archive");
    runtime = await startModelRuntime(scratch, { archive: join(scratch, "runtime.tgz"), archive_stall: true });
    // No greeting, so that the only spoken replies are the ones the tests ask for.
    mkdirSync(join(home, ".config", "PLIM"), { recursive: true });
    writeFileSync(join(home, ".config", "PLIM", "credentials.json"), JSON.stringify({ voice_greeting: "0" }));
    return { PLIM_TTS_BASE_URL: tts.url, PLIM_TTS_API_KEY: apiKey, KIV_LOCAL_AI_DIR: aiFolder };
  },
});
after(() => {
  tts?.stop();
  runtime?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

async function openTab(id) {
  await rig.page.click(`#assistant-tab-${id}`);
  await until(`the ${id} view`, () => rig.page.evaluate((v) => !document.querySelector(`#assistant-view-${v}`).hidden, id));
}

function state(key) {
  return rig.page.evaluate((k) => window.__kivPage.store.state[k], key);
}

/** Clicks Test and waits for the text-to-speech request it causes; returns that request. */
async function testVoice() {
  const before = tts.requests().length;
  // The page notes the highest reply level and whether it saw the assistant speaking.
  await rig.page.evaluate(() => {
    window.__heard = { level: 0, speaking: false };
    window.__kivPage.store.subscribe((s) => {
      window.__heard.level = Math.max(window.__heard.level, Number(document.querySelector(".voice__level").dataset.level) || 0);
      window.__heard.speaking ||= document.querySelector(".assistant__word").dataset.voice === "speaking";
    });
  });
  await rig.page.click(".voice__test");
  await until("the text-to-speech request", () => tts.requests().length > before, 6000);
  return tts.requests()[before];
}

function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

test("a reply is spoken through the text-to-speech service with the reply level moving, in the chosen voice", async () => {
  await openRackPage();
  await openTab("voice");
  assert.equal(await rig.page.textContent(".voice-setup__spoken"), "Press Test to check that replies can be spoken.");

  const first = await testVoice();
  assert.equal(first.path, "/v1/text-to-speech/pInDPBaJgbCGGh8CN1UB/stream?output_format=pcm_24000");
  assert.equal(first.headers["xi-api-key"], apiKey);
  assert.match(JSON.parse(first.body).text, /cook/i);
  await until("the reply level to move", () => rig.page.evaluate(() => window.__heard.level > 0 && window.__heard.speaking), 15000);
  assert.equal(await rig.page.textContent(".voice-setup__spoken"), "Replies can be spoken: the last one was heard.");
  await until("the reply to end", async () => (await state("voice")) === "idle" && (await state("replyLevel")) === 0, 20000);

  await rig.page.selectOption(".voice__select", { label: "Mae" });
  await until("the voice to change", async () => (await state("replyVoice")) === "hBYL7HPH9bAwPUxG2Oby");
  const second = await testVoice();
  assert.equal(second.path, "/v1/text-to-speech/hBYL7HPH9bAwPUxG2Oby/stream?output_format=pcm_24000");
});

test("voice switches reach the editor and come back in its state", async () => {
  await openRackPage();
  await openTab("voice");
  const cases = [
    [".voice__switch >> text=Mute replies", "voiceMuted", false],
    [".voice__switch >> text=Listening sounds", "listeningSounds", true],
    [".voice__switch >> text=Greeting", "greetingEnabled", false],
  ];
  for (const [selector, key, initially] of cases) {
    assert.equal(await state(key), initially, key);
    assert.equal(await rig.page.getAttribute(selector, "aria-checked"), String(initially), key);
    for (const wanted of [!initially, initially]) {
      await rig.page.click(selector);
      await until(`${key} to be ${wanted}`, async () => (await state(key)) === wanted &&
        (await rig.page.getAttribute(selector, "aria-checked")) === String(wanted));
    }
  }
});

test("another process's set-up phase and error are shown as text", async () => {
  const statusFile = join(aiFolder, "setup-status.json");
  const phase = "<img src=x onerror=\"window.__owned = 1\">Setup needs attention";
  const error = "<b>Disk full</b> at /Volumes/<i>Data</i>";
  writeFileSync(statusFile, JSON.stringify({ owner: "another-window", stage: "failed", phase, percent: 0, done: 0, total: 0, error, updatedAt: Date.now() }));
  try {
    await openRackPage();
    await openTab("voice");
    await until("the other window's error", () => rig.page.evaluate((e) => document.querySelector(".local-ai__error").textContent === e, error), 10000);
    assert.equal(await rig.page.textContent(".local-ai__phase"), `${phase} (in another window)`);
    assert.equal(await rig.page.evaluate(() => document.querySelectorAll(".local-ai *:is(img, b, i)").length), 0);
    assert.equal(await rig.page.evaluate(() => window.__owned), undefined);
  } finally {
    unlinkSync(statusFile);
  }
});

test("the local AI set-up shows its download progress and can be cancelled", async () => {
  const digest = createHash("sha256").update("not a real archive").digest("hex");
  const settings = { port: await freePort(), archiveUrl: `${runtime.url}/runtime.tgz`, archiveSha256: digest, archiveSize: 2 * 1048576 };
  await rig.host.ask(`localai ${JSON.stringify(settings)}`, /^localai set$/);
  await openRackPage();
  await openTab("voice");
  await until("the set-up button", () => rig.page.isVisible(".local-ai__setup"), 10000);
  assert.equal(await rig.page.isHidden(".local-ai__cancel"), true);

  const from = rig.host.lines.length;
  await rig.page.click(".local-ai__setup");
  await until("the download to make progress", () => rig.page.evaluate(() =>
    Number(document.querySelector(".local-ai__bar").getAttribute("aria-valuenow")) > 0 &&
    /^\d+(\.\d)? MB of 2 MB$/.test(document.querySelector(".local-ai__bytes").textContent)), 20000);
  const downloading = await state("localAI");
  assert.equal(downloading.busy, true);
  assert.equal(await rig.page.textContent(".local-ai__phase"), downloading.phase);
  assert.equal(await rig.page.isHidden(".local-ai__setup"), true);
  assert.ok(runtime.requests().some((r) => r.path === "/runtime.tgz"));

  await rig.page.click(".local-ai__cancel");
  await until("the set-up to pause", async () => {
    const ai = await state("localAI");
    return ai.stage === "paused" && ai.busy === false;
  }, 20000);
  await until("the resume button", () => rig.page.evaluate(() =>
    !document.querySelector(".local-ai__setup").hidden && document.querySelector(".local-ai__setup").textContent === "Resume set-up" &&
    document.querySelector(".local-ai__cancel").hidden), 5000);
  const actions = actionsSince(from).map((a) => a.action).filter((a) => a.endsWith("LocalAI"));
  assert.deepEqual(actions, ["setupLocalAI", "cancelLocalAI"]);
});

test("the microphone without a speech model points to the Voice setup panel, which says where things go", async () => {
  await openRackPage();
  await rig.page.click(".mic");
  await until("the missing-model text", async () => (await state("status")) === "Local Whisper model is missing. Open Voice setup.", 10000);
  await until("the setup link", () => rig.page.isVisible(".assistant__setup-link"));
  await rig.page.click(".assistant__setup-link");
  await until("the setup panel", () => rig.page.evaluate(() =>
    !document.querySelector("#assistant-view-voice").hidden && document.querySelector("#voice-setup").open));
  const text = await rig.page.textContent("#voice-setup");
  for (const part of ["tts_api_key", "~/Library/PLIM/credentials.json", "PLIM_TTS_API_KEY", "never writes the key",
    "~/Library/Application Support/PlimFX/Models/ggml-base.en.bin"])
    assert.ok(text.includes(part), part);
});

test("holding the microphone talks while held, and the live waveform shows while listening", async () => {
  await openRackPage();
  // The editor's own pushes stop, so that the listening state below is the only one; the push
  // that answers the page's question for the chat history is awaited first.
  await until("the chat history", () => rig.page.evaluate(() => Array.isArray(window.__kivPage.store.state.chatHistory)));
  await rig.host.ask("timer off", /^timer off$/);
  try {
    const wave = Array.from({ length: 256 }, (_, i) => Math.round(Math.sin(i / 6) * 0.6 * 10000) / 10000);
    await rig.host.ask(`emit plimFxState ${JSON.stringify({ voice: "listening", voiceWave: wave, voiceWaveHead: 256, voiceLevel: 0.42 })}`, /^emitted plimFxState$/);
    await until("the listening mic", () => rig.page.evaluate(() =>
      document.querySelector(".mic").getAttribute("aria-pressed") === "true" && !document.querySelector(".mic__wave").hidden));
    assert.equal(await rig.page.getAttribute(".mic__wave", "data-level"), "42");
    const drawn = await rig.page.evaluate(() => {
      const c = document.querySelector(".mic__wave");
      const pixels = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let lit = 0;
      for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) lit++;
      return lit / (c.width * c.height);
    });
    assert.ok(drawn > 0.1 && drawn < 0.9, `waveform covers ${drawn}`);

    const from = rig.host.lines.length;
    const box = await rig.page.locator(".mic").boundingBox();
    await rig.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await rig.page.mouse.down();
    await until("the hold", () => actionsSince(from).some((a) => a.action === "holdTalk" && a.hold === true));
    assert.equal(await rig.page.evaluate(() => document.querySelector(".mic").classList.contains("mic--held")), true);
    await rig.page.mouse.up();
    await until("the release", () => actionsSince(from).some((a) => a.action === "microphone"));
    assert.deepEqual(actionsSince(from).map((a) => [a.action, a.hold]),
      [["holdTalk", true], ["holdTalk", false], ["microphone", undefined]]);

    // Once the assistant stops listening, the waveform goes.
    await rig.host.ask(`emit plimFxState ${JSON.stringify({ voice: "idle" })}`, /^emitted plimFxState$/);
    await until("the waveform to go", () => rig.page.isHidden(".mic__wave"));
  } finally {
    await rig.host.ask("timer on", /^timer on$/);
  }
});
