// The assistant panel's small rules, without a browser: reading the ideas of a help answer, the
// pill preferences and order, download sizes, the compressor fix lines, the report payload and
// the targets of a voice change.

import { test } from "node:test";
import assert from "node:assert/strict";
import { defaultPills, ideasOf, orderedPills, pillCountOf } from "../../ui/web/js/assistantChat.js";
import { bytesText } from "../../ui/web/js/voiceSettings.js";
import { fixLines } from "../../ui/web/js/assistantHint.js";
import { reportPayload } from "../../ui/web/js/help.js";
import { changeTargets } from "../../ui/web/js/assistantFocus.js";

test("the ideas of a help answer are its suggestions; other replies give none", () => {
  const cases = [
    ["Try: more reverb, load Zelvo, or set the key to F sharp minor.", ["more reverb", "load Zelvo", "set the key to F sharp minor"]],
    ["Try: louder, make it darker, or turn off the delay", ["louder", "make it darker", "turn off the delay"]],
    ["Try: dotted eighth delay or add the Ghost.", ["dotted eighth delay", "add the Ghost"]],
    ["Darker.", []],
    ["I'd try: more reverb.", []],
    ["", []],
    [undefined, []],
  ];
  for (const [reply, ideas] of cases) assert.deepEqual(ideasOf(reply), ideas, String(reply));
});

test("the pill count is the preference held to 3..6, 5 when unset or not a number", () => {
  const cases = [[{}, 5], [{ pillCount: 4 }, 4], [{ pillCount: 2 }, 3], [{ pillCount: 9 }, 6], [{ pillCount: "6" }, 6],
    [{ pillCount: 4.6 }, 5], [{ pillCount: "many" }, 5], [{ pillCount: null }, 5], [{ pillCount: "" }, 5], [null, 5]];
  for (const [prefs, count] of cases) assert.equal(pillCountOf(prefs), count, JSON.stringify(prefs));
});

test("pills the user taps most come first, then the defaults, each once", () => {
  assert.deepEqual(orderedPills({}), defaultPills);
  const ordered = orderedPills({ pills: { "Louder": 2, "Add a slapback": 5, "  ": 9, "Never": 0 } });
  assert.deepEqual(ordered.slice(0, 2), ["Add a slapback", "Louder"]);
  assert.equal(ordered.filter((p) => p.toLowerCase() === "louder").length, 1);
  assert.equal(ordered.includes("Never"), false);
  assert.equal(ordered.length, defaultPills.length + 1);
});

test("download sizes read in megabytes", () => {
  const cases = [[0, 0, ""], [-5, 10, ""], [1363148, 2097152, "1.3 MB of 2 MB"], [52428800, 0, "50 MB"],
    [157286400, 167455486, "150 MB of 160 MB"], ["x", 1, ""]];
  for (const [done, total, text] of cases) assert.equal(bytesText(done, total), text, `${done}/${total}`);
});

test("a compressor fix reads as one line per control, garbage left out", () => {
  assert.deepEqual(fixLines({ changes: [{ param: "Threshold", from: "0.0 dB", to: "-18.0" }, null, { param: "Input", from: "0", to: "6.0" }] }),
    ["Threshold: 0.0 dB → -18.0", "Input: 0 → 6.0"]);
  assert.deepEqual(fixLines(undefined), []);
  assert.deepEqual(fixLines({ changes: "none" }), []);
});

test("a report always says whether it carries the log", () => {
  assert.deepEqual(reportPayload("Hum on the bus", " ada@example.org ", true), { description: "Hum on the bus", email: "ada@example.org", includeLog: true });
  for (const choice of [false, undefined, "yes", 1]) assert.equal(reportPayload("x", "", choice).includeLog, false, String(choice));
  assert.equal(reportPayload("a".repeat(5000), "", true).description.length, 4000);
});

test("a voice change names its parameters, its units once each, and its focus", () => {
  assert.deepEqual(changeTargets({ id: "cs_4", edits: [
    { param: "tair_high", effect: "tair", text: "" }, { param: "tair_low", effect: "tair" }, { param: "x" }, { effect: "comp" }, null] }),
  { params: ["tair_high", "tair_low", "x"], units: ["tair"], focus: "" });
  assert.deepEqual(changeTargets({ id: "focus.2.1", edits: [], scope: "global", focus: "pitch" }), { params: [], units: [], focus: "pitch" });
  assert.deepEqual(changeTargets(null), { params: [], units: [], focus: "" });
});
