// The browser harness itself: Debian's Chromium starts headless and runs a page's script, and
// a program started by a test answers line by line.

import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { LineProgram, launchChromium, until } from "../support/browser.mjs";

let browser;
before(async () => { browser = await launchChromium(); });
after(async () => { await browser?.close(); });

test("Chromium runs a page's script", async () => {
  const page = await browser.newPage();
  await page.setContent("<p id='out'></p><script>document.getElementById('out').textContent = String(6 * 7);</script>");
  assert.equal(await page.textContent("#out"), "42");
  await page.close();
});

test("a started program answers commands and ends when its input closes", async () => {
  const program = new LineProgram("/bin/sh", ["-c", "while read line; do echo \"got $line\"; done"]);
  const answer = await program.ask("ping", /^got (.*)$/);
  assert.equal(answer[1], "ping");
  assert.deepEqual(await program.stop(), { code: 0, signal: null });
});

test("a poll that never succeeds fails at its deadline", async () => {
  const started = Date.now();
  await assert.rejects(until("nothing", () => false, 50), /timed out after 50 ms waiting for nothing/);
  assert.ok(Date.now() - started >= 50);
});
