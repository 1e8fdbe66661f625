// The assistant panel's help and hint parts against the real processor: a bug report received by
// a report server stand-in with and without the host event log, the compressor hint accepted,
// suggestion pills reported as usage, the ideas of a help answer, and the two visual test hooks.

import { after, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { until } from "../support/browser.mjs";
import { actionsSince, hostCall, openRackPage, rig, useRackPage } from "./rackpage.mjs";
import { startReportServer } from "./assistantstandins.mjs";

let reports = null;
const refusal = "<img src=x onerror=\"window.__leak = 1\">Reports are paused for maintenance.";
// A secret in the log shows that the report carries the redacted tail, not the file itself.
const logLines = [
  "09:00:01.000 editor opened",
  "09:00:02.500 robot: typed request handled",
  "09:00:03.250 tts_api_key=abcdefabcdefabcdefabcdefabcdef0123456789",
];

useRackPage("assistant-help", {
  env: async (home) => {
    reports = await startReportServer({ "/refuse/bug-report": { ok: false, error_description: refusal } });
    const logs = join(home, "Library", "Logs", "KIV Zuri");
    mkdirSync(logs, { recursive: true });
    writeFileSync(join(logs, "host-events.log"), logLines.join("\n") + "\n");
    // The insert hook loads nothing here (no such plug-in) but still opens the insert panel.
    return { KIV_VISUAL_BUBBLE: "1", KIV_VISUAL_INSERT: "VST3-NoSuchPlugin-0-0" };
  },
});
after(() => reports?.stop());

/** Starts recording the page's native-function calls; returns a function that gives those made
    since, as [operation, payload]. */
async function recordCalls() {
  await rig.page.evaluate(() => {
    const backend = window.__JUCE__.backend;
    window.__calls = [];
    if (backend.__recorded) return;
    const emit = backend.emitEvent.bind(backend);
    backend.emitEvent = (id, payload) => {
      if (id === "__juce__invoke") window.__calls.push(payload.params);
      return emit(id, payload);
    };
    backend.__recorded = true;
  });
  return () => rig.page.evaluate(() => window.__calls);
}

async function openTab(id) {
  await rig.page.click(`#assistant-tab-${id}`);
  await until(`the ${id} view`, () => rig.page.evaluate((v) => !document.querySelector(`#assistant-view-${v}`).hidden, id));
}

test("the visual hooks open the compressor bubble and the insert panel once the page is ready", async () => {
  await openRackPage();
  await until("the bubble hook", () => rig.page.evaluate(() => !document.querySelector(".hint-bubble").hidden), 10000);
  const bubble = await rig.page.evaluate(() => document.querySelector(".hint-bubble__message").textContent);
  assert.equal(bubble, "No hosted compressor needs a hand right now.");
  await until("the insert hook", () => rig.page.evaluate(() =>
    document.querySelector("#app").dataset.insertsOpen === "true" && !document.querySelector("#hosted-rack").hidden), 10000);
  await rig.page.click(".hint-bubble__close");
  assert.equal(await rig.page.isHidden(".hint-bubble"), true);
});

test("a bug report reaches the report server with the log, and without it when unticked", async () => {
  await openRackPage();
  assert.deepEqual((await hostCall("setPref", { key: "bugReportUrl", value: reports.url })).bugReportUrl, reports.url);
  await openTab("help");
  await until("the log's line count", () => rig.page.evaluate(() => document.querySelector(".help__log-lines").textContent === "(3 lines)"));
  assert.equal(await rig.page.isChecked(".help__include-log"), true);

  // Nothing is sent without a description.
  await rig.page.click(".help__send");
  assert.equal(await rig.page.textContent(".help__result"), "Please describe the problem.");
  assert.equal(reports.reports.length, 0);

  await rig.page.fill(".help__description", "The reverb tail cuts off when I bypass the delay.");
  await rig.page.fill(".help__email", "  ines.moreau@example.org ");
  await rig.page.click(".help__send");
  await until("the first report", () => rig.page.evaluate(() => document.querySelector(".help__result").dataset.kind === "sent"), 20000);
  assert.equal(await rig.page.textContent(".help__result"), "Thanks, the report was sent (reference KZ-1).");
  assert.equal(reports.reports.length, 1);
  const first = JSON.parse(reports.reports[0].text);
  assert.equal(reports.reports[0].path, "/bug-report");
  assert.equal(first.description, "The reverb tail cuts off when I bypass the delay.");
  assert.equal(first.email, "ines.moreau@example.org");
  assert.equal(first.includeLog, true);
  const sentLines = first.log.split("\n");
  assert.equal(sentLines.length, 3);
  assert.equal(sentLines[0], logLines[0]);
  assert.equal(sentLines[2], "09:00:03.250 tts_[redacted]");
  assert.equal(first.context.version, "4.0.0");

  await rig.page.fill(".help__description", "Second report, no log this time.");
  await rig.page.uncheck(".help__include-log");
  await rig.page.click(".help__send");
  await until("the second report", () => reports.reports.length === 2 &&
    rig.page.evaluate(() => document.querySelector(".help__result").textContent.includes("KZ-2")), 20000);
  const second = JSON.parse(reports.reports[1].text);
  assert.equal(second.includeLog, false);
  assert.equal("log" in second, false);
});

test("a refused report shows the server's words as text", async () => {
  await openRackPage();
  assert.deepEqual((await hostCall("setPref", { key: "bugReportUrl", value: `${reports.url}/refuse` })).bugReportUrl, `${reports.url}/refuse`);
  await openTab("help");
  await rig.page.fill(".help__description", "The limiter pumps.");
  await rig.page.click(".help__send");
  await until("the refusal", () => rig.page.evaluate(() => document.querySelector(".help__result").dataset.kind === "error"), 20000);
  assert.equal(await rig.page.textContent(".help__result"), refusal);
  assert.equal(await rig.page.evaluate(() => document.querySelectorAll(".help__result *").length), 0);
  assert.equal(await rig.page.evaluate(() => window.__leak), undefined);
  assert.deepEqual((await hostCall("setPref", { key: "bugReportUrl", value: reports.url })).bugReportUrl, reports.url);
});

test("the compressor hint is shown as a bubble, accepted, and silenced with Not now", async () => {
  const [, id] = await rig.host.ask("catalog-add /usr/lib/vst3/ZamComp.vst3", /^catalog-added (\S+)$/);
  await openRackPage();
  // The bubble hook of this file opens the status bubble a moment after every page load; let it
  // come and close it first, so that it cannot land on top of the answered hint below.
  await until("the bubble hook", () => rig.page.evaluate(() => document.querySelector(".hint-bubble").dataset.result === "status"), 10000);
  await rig.page.click(".hint-bubble__close");
  const loaded = await hostCall("load", { slot: 0, id });
  assert.equal(loaded && loaded.ok, true);
  const message = "ZamComp isn't touching your vocal: its threshold is set past your loudest parts (about -14 dB). Want me to drop the ZamComp threshold?";
  const hint = { slot: 0, plugin: "ZamComp", kind: "threshold", message, fix: { slot: 0, plugin: "ZamComp", changes: [{ param: "Threshold", from: "0.0 dB", to: "-18.0" }] } };
  await rig.host.ask(`comphint ${JSON.stringify(hint)}`, /^comphint set$/);

  await until("the hint bubble", () => rig.page.evaluate((m) =>
    !document.querySelector(".hint-bubble").hidden && document.querySelector(".hint-bubble__message").textContent === m, message), 10000);
  assert.equal(await rig.page.textContent(".hint-bubble__fix"), "Threshold: 0.0 dB → -18.0");
  let calls = await recordCalls();
  await rig.page.click(".hint-bubble__do");
  await until("the answer", () => rig.page.evaluate(() => document.querySelector(".hint-bubble").dataset.result === "do"), 10000);
  assert.match(await rig.page.textContent(".hint-bubble__note"), /^Done\./);
  assert.deepEqual((await calls()).filter((c) => c[0] === "compAction"), [["compAction", { action: "do" }]]);
  assert.equal(await hostCall("compHint"), undefined);
  await until("the bubble to close", () => rig.page.isHidden(".hint-bubble"), 10000);

  // Not now silences it; the editor drops the hint either way.
  await rig.host.ask(`comphint ${JSON.stringify(hint)}`, /^comphint set$/);
  await until("the hint again", () => rig.page.isVisible(".hint-bubble__do"), 10000);
  calls = await recordCalls();
  await rig.page.click(".hint-bubble__later");
  await until("the second answer", () => rig.page.evaluate(() => document.querySelector(".hint-bubble").dataset.result === "notnow"), 10000);
  assert.equal(await rig.page.textContent(".hint-bubble__note"), "Okay, I won't bring this one up again.");
  assert.deepEqual((await calls()).filter((c) => c[0] === "compAction"), [["compAction", { action: "notnow" }]]);
  assert.equal(await hostCall("compHint"), undefined);
  await hostCall("clear", { slot: 0 });
});

test("suggestion pills follow the pill preferences and are reported as usage when tapped", async () => {
  assert.deepEqual((await hostCall("setPref", { key: "pillCount", value: 3 })).pillCount, 3);
  await openRackPage();
  await until("three pills", () => rig.page.evaluate(() => document.querySelectorAll(".chat__pills .pill").length === 3), 10000);
  const from = rig.host.lines.length;
  const text = await rig.page.textContent(".chat__pills .pill >> nth=1");
  await rig.page.click(".chat__pills .pill >> nth=1");
  await until("the pill's request", () => actionsSince(from).some((a) => a.action === "textCommand" && a.text === text));
  const prefs = await hostCall("prefs");
  assert.equal(prefs.usage.pills[text], 1);

  // The tapped pill comes first from now on; switched off, no pills show.
  await openRackPage();
  await until("the tapped pill first", () => rig.page.evaluate((t) => document.querySelector(".chat__pills .pill")?.textContent === t, text), 10000);
  assert.deepEqual((await hostCall("setPref", { key: "talkPills", value: false })).talkPills, false);
  await openRackPage();
  await until("no pills", () => rig.page.evaluate(() => window.__kivPage && document.querySelector(".chat__pills").hidden), 10000);
  await hostCall("setPref", { key: "talkPills", value: true });
});

test("a help answer shows its ideas as pills", async () => {
  await openRackPage();
  await rig.page.fill(".chat__input", "what can you do");
  await rig.page.press(".chat__input", "Enter");
  await until("the ideas", () => rig.page.evaluate(() => !document.querySelector(".chat__ideas").hidden), 10000);
  const ideas = await rig.page.evaluate(() => [...document.querySelectorAll(".chat__ideas .pill")].map((p) => p.textContent));
  assert.equal(ideas.length, 3);
  const reply = await rig.page.evaluate(() => window.__kivPage.store.state.status);
  assert.match(reply, /^Try: /);
  for (const idea of ideas) assert.ok(reply.includes(idea), `${idea} is in ${reply}`);
});
