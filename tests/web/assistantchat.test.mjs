// The assistant's conversation against the real processor: a typed request answered in the chat
// with the changed controls lit up and their unit opened, then undone from the AI-turn history;
// the AI agent asked through the model runtime stand-in, refusing a second ask while busy, with a
// reply that holds markup shown as text.

import { after, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { until } from "../support/browser.mjs";
import { actionsSince, awaitValue, hostCall, openRackPage, openUnit, pushedValue, rig, useRackPage } from "./rackpage.mjs";
import { startModelRuntime } from "./assistantstandins.mjs";

const scratch = mkdtempSync(join(tmpdir(), "zuri-web-assistant-chat-"));
let runtime = null;
const markup = "<b>Tape</b> is on. <img src=x onerror=\"window.__pwned = 1\"><script>window.__pwned = 2</script>";

useRackPage("assistant-chat", {
  env: async () => {
    runtime = await startModelRuntime(scratch, {
      chat_steps: [
        { delay_ms: 4000, message: { role: "assistant", content: "", tool_calls: [{ function: { name: "set_module", arguments: { module: "tape", on: true } } }] } },
        { message: { role: "assistant", content: markup } },
      ],
    });
    return {};
  },
});
after(() => {
  runtime?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

async function openTab(id) {
  await rig.page.click(`#assistant-tab-${id}`);
  await until(`the ${id} view`, () => rig.page.evaluate((v) => !document.querySelector(`#assistant-view-${v}`).hidden, id));
}

function chatEntries() {
  return rig.page.evaluate(() => [...document.querySelectorAll(".chat .chat__entry")].map((e) => ({
    role: e.classList.contains("chat__entry--user") ? "user" : "assistant",
    text: e.querySelector(".chat__text").textContent,
    pending: e.classList.contains("chat__entry--pending"),
  })));
}

test("the first-run tour stays away when the page runs with onboarding skipped", async () => {
  await openRackPage();
  assert.equal(await rig.page.evaluate(() => window.__kivPage.store.state.showRobot), true);
  assert.equal(await rig.page.evaluate(() => window.__KIV_SKIP_ONBOARDING), true);
  assert.equal(await rig.page.isHidden(".tour"), true);
});

test("a typed request is answered in the chat, lights up what it changed, and is undone from the AI turns", async () => {
  await openRackPage();
  await openUnit("tape");
  const airBefore = await pushedValue("tair_high");

  const from = rig.host.lines.length;
  await rig.page.fill(".chat__input", "make it darker");
  await rig.page.press(".chat__input", "Enter");
  await until("the typed request to be sent", () => actionsSince(from).some((a) => a.action === "textCommand" && a.text === "make it darker"));
  assert.ok(actionsSince(from).some((a) => a.action === "beginTyping"), "typing stops the assistant talking first");

  await until("the answer in the chat", async () => {
    const entries = await chatEntries();
    return entries.length >= 2 && entries.at(-2).text === "make it darker" && entries.at(-1).role === "assistant" && !entries.at(-1).pending;
  }, 15000);
  const reply = (await chatEntries()).at(-1).text;
  assert.equal(await rig.page.evaluate(() => window.__kivPage.store.state.status), reply);

  const airAfter = await awaitValue("tair_high", (v) => v < airBefore, "the air to go down");
  const change = await rig.page.evaluate(() => window.__kivPage.store.state.voiceChange);
  assert.ok(change.edits.some((e) => e.param === "tair_high" && e.effect === "tair"), JSON.stringify(change));

  // The unit of the first change opens and the changed controls and tiles light up.
  const first = change.edits[0];
  await until("the changed unit to open", () => rig.page.evaluate((k) => window.__kivPage.store.state.selectedEffect === k, first.effect));
  await until("the changed control to light up", () => rig.page.evaluate((id) =>
    document.querySelector(`[data-param="${id}"]`)?.closest(".control")?.classList.contains("control--ai-changed"), first.param));
  assert.equal(await rig.page.evaluate(() => document.querySelector('.tile[data-key="tair"]').classList.contains("tile--ai-changed")), true);
  await until("the highlight to fade", () => rig.page.evaluate(() => document.querySelectorAll(".control--ai-changed, .tile--ai-changed").length === 0), 10000);

  await openTab("turns");
  await until("the turn in the AI history", () => rig.page.evaluate(() =>
    document.querySelector(".turns__list .turn .turn__request")?.textContent === "make it darker"), 10000);
  assert.equal(await rig.page.textContent(".turns__list .turn .turn__reply"), reply);
  await rig.page.click(".turns__list .turn .turns__undo");
  await awaitValue("tair_high", (v) => Math.abs(v - airBefore) < 1e-4 && v !== airAfter, "the air to come back");
  await until("the turn marked undone", () => rig.page.evaluate(() =>
    document.querySelector(".turns__list .turn").classList.contains("turn--undone")));
  assert.equal(await rig.page.isDisabled(".turns__list .turn .turns__undo"), true);
});

test("a reset turn opens the unit the editor names as its focus", async () => {
  await openRackPage();
  await openUnit("tape");
  await rig.page.fill(".chat__input", "reset everything");
  await rig.page.press(".chat__input", "Enter");
  await until("the focus to open", () => rig.page.evaluate(() => {
    const s = window.__kivPage.store.state;
    return s.voiceChange && s.voiceChange.focus === "pitch" && s.selectedEffect === "pitch";
  }), 15000);
});

test("Yes and No answer the assistant's offer", async () => {
  await openRackPage();
  await rig.page.fill(".chat__input", "what preset should I use");
  await rig.page.press(".chat__input", "Enter");
  await until("the offer", () => rig.page.evaluate(() => !document.querySelector(".chat__question").hidden), 15000);
  const offer = (await chatEntries()).at(-1);
  assert.equal(offer.role, "assistant");
  assert.match(offer.text, /\?$/);

  const from = rig.host.lines.length;
  await rig.page.click(".chat__question .chat__answer >> text=No");
  await until("the answer to be sent", () => actionsSince(from).some((a) => a.action === "textCommand" && a.text === "No"));
  assert.equal(await rig.page.isHidden(".chat__question"), true);
  await until("the assistant's answer to the No", async () => {
    const entries = await chatEntries();
    return entries.at(-2)?.text === "No" && entries.at(-1).role === "assistant" && !entries.at(-1).pending;
  }, 15000);
});

test("a held preset reply replaces the status line, and the transcript shows beneath it, both as text", async () => {
  await openRackPage();
  await until("the chat history", () => rig.page.evaluate(() => Array.isArray(window.__kivPage.store.state.chatHistory)));
  await rig.host.ask("timer off", /^timer off$/);
  try {
    const reply = "Loaded <em>Velvet Booth</em>. Sing something.";
    await rig.host.ask(`emit plimFxState ${JSON.stringify({ status: reply, presetReply: reply, transcript: "load velvet booth", voice: "speaking" })}`, /^emitted plimFxState$/);
    await until("the held reply", () => rig.page.isVisible(".assistant__reply"));
    assert.equal(await rig.page.textContent(".assistant__reply"), reply);
    assert.equal(await rig.page.isHidden("#assistant-status"), true);
    assert.equal(await rig.page.textContent(".assistant__transcript"), "“load velvet booth”");
    assert.equal(await rig.page.textContent(".assistant__word"), "Speaking");
    assert.equal(await rig.page.evaluate(() => document.querySelectorAll("#assistant em").length), 0);

    await rig.host.ask(`emit plimFxState ${JSON.stringify({ status: "Darker.", presetReply: null, transcript: "", voice: "idle" })}`, /^emitted plimFxState$/);
    await until("the status line again", () => rig.page.isVisible("#assistant-status"));
    assert.equal(await rig.page.textContent("#assistant-status"), "Darker.");
    assert.equal(await rig.page.isHidden(".assistant__reply"), true);
    assert.equal(await rig.page.isHidden(".assistant__transcript"), true);
    assert.equal(await rig.page.textContent(".assistant__word"), "Ready");
  } finally {
    await rig.host.ask("timer on", /^timer on$/);
  }
});

test("the AI agent answers through the model runtime, refuses a second ask while busy, and its markup stays text", async () => {
  await rig.host.ask(`agent ${runtime.url}/api/chat`, /^agent set$/);
  await openRackPage();
  assert.equal(await pushedValue("tape_on"), 0);
  await openTab("turns");

  await rig.page.fill(".turns__ask-input", "put the tape on");
  await rig.page.click(".turns__ask-button");
  await until("the agent to be busy", () => hostCall("agentBusy"), 5000);
  await until("the busy note", () => rig.page.evaluate(() => document.querySelector(".turns__busy").textContent === "The AI is working…"), 5000);
  await rig.page.fill(".turns__ask-input", "and more air");
  await rig.page.click(".turns__ask-button");

  await until("the refusal", () => rig.page.evaluate(() => {
    const refused = document.querySelector(".turns__answers .ask");
    return refused && refused.classList.contains("ask--failed") && refused.querySelector(".ask__text").textContent === "and more air";
  }), 5000);
  assert.equal(await rig.page.textContent(".turns__answers .ask >> nth=0 >> .ask__reply"), "The AI is still working on the last request");
  assert.equal(await rig.page.getAttribute(".turns__answers .ask >> nth=1", "class"), "ask ask--working");

  await until("the agent's answer", () => rig.page.evaluate(() =>
    document.querySelector(".turns__answers .ask:nth-child(2)").classList.contains("ask--done")), 20000);
  assert.equal(await rig.page.textContent(".turns__answers .ask >> nth=1 >> .ask__reply"), markup);
  await awaitValue("tape_on", (v) => v === 1, "the tape to be switched on");

  await until("the agent's turn in the history", () => rig.page.evaluate(() =>
    document.querySelector(".turns__list .turn .turn__request")?.textContent === "put the tape on"), 10000);
  assert.equal(await rig.page.textContent(".turns__list .turn .turn__reply"), markup);
  // Shown as text: no element of the reply was made, nothing of it ran.
  assert.equal(await rig.page.evaluate(() => document.querySelectorAll("#assistant b, #assistant img, #assistant script").length), 0);
  assert.equal(await rig.page.evaluate(() => window.__pwned), undefined);

  const chats = runtime.requests().filter((r) => r.path === "/api/chat");
  assert.equal(chats.length, 2);
  assert.equal(JSON.parse(chats[0].body).messages.at(-1).content.includes("put the tape on"), true);
  assert.equal(await hostCall("agentBusy"), false);
});
