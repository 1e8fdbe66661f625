// The hosted buses and the plug-in faces on the page against the real processor and editor: a
// hosted bus made, fed, soloed, renamed and deleted; a value typed into the compact face landing
// where the plug-in shows it; and the face spot with the page's overlays reported to the editor,
// a menu over the face hiding it. The zam-plugins these need are put in the catalogue directly
// (the scan has its own test file; here scanning is off and finds nothing). Every change is read
// back from the editor.

import { test } from "node:test";
import assert from "node:assert/strict";
import { until } from "../support/browser.mjs";
import { callCount, callsSince, hostCall, loadFromBrowser, menu, openBrowser, rig, setRange, slots, useHostedRig } from "./hostedrig.mjs";

useHostedRig("faces", { KIV_RACK_NO_SCAN: "1" });
const pageErrors = rig.pageErrors;

test("a scan that finds nothing leaves the browser usable and says so", async () => {
  await openBrowser();
  assert.match(await rig.page.textContent(".browser__empty"), /No plug-ins known yet/);
  const from = await callCount();
  await rig.page.click(".browser__scan button:text-is('Scan')");
  await until("the scan asked for", async () => (await callsSince(from, "scan")).length === 1);
  const state = await until("the scan over", async () => { const s = await hostCall("scanState"); return s && !s.scanning ? s : null; });
  await until("the browser idle again", async () => rig.page.isEnabled(".browser__scan button:text-is('Scan')"));
  assert.match(await rig.page.textContent(".browser__empty"), /No plug-ins known yet/);
  // The status line is the catalogue's own text, or the count when it has none.
  assert.equal(await rig.page.textContent(".browser__status"), state.current || "0 plug-ins known");
  await rig.page.keyboard.press("Escape");
  await rig.page.waitForSelector(".browser", { state: "hidden" });
  for (const name of ["ZamComp", "ZamDelay"]) await rig.host.ask(`catalog-add /usr/lib/vst3/${name}.vst3`, /^catalog-added \S+$/);
  assert.deepEqual(pageErrors, []);
});

test("a bus is made, fed, soloed, renamed and deleted", async () => {
  await rig.page.click(".hosted__tabs [role=tab]:has-text('Buses')");
  await rig.page.selectOption(".hosted__newbus select", "blank");
  await rig.page.click(".hosted__newbus button");
  const busOf = async () => (await slots()).find((s) => s.slot >= 16 || s.bus >= 0);
  const made = await until("a new bus", busOf);
  const bus = made.bus;
  const card = `.hbus[data-bus="${bus}"]`;
  await rig.page.waitForSelector(card);

  // Fed: the send level, and a plug-in on the bus.
  await setRange(`${card} .hbus__level[aria-label^="Send"]`, -12);
  await until("the send at -12 dB", async () => Math.abs((await busOf()).sendDb + 12) < 0.01);
  await setRange(`${card} .hbus__level[aria-label^="Return"]`, -3);
  await until("the return at -3 dB", async () => Math.abs((await busOf()).returnDb + 3) < 0.01);
  await rig.page.click(`${card} .hslot__more`);
  await rig.page.click(`.popup-menu button:text-is("Add plug-in…")`);
  await rig.page.waitForSelector(".browser:not([hidden])");
  assert.equal(await rig.page.$eval(".browser__target", (s) => s.value), `bus:${bus}`);
  await rig.page.fill(".browser__search", "ZamDelay");
  await rig.page.click('.browser__load[aria-label="Load ZamDelay (VST3)"]');
  const fed = await until("ZamDelay on the bus", async () => (await slots()).find((s) => s.slot < 16 && s.bus === bus && s.name === "ZamDelay"));
  assert.equal(fed.mix, 1);
  await until("the bus to list its plug-in", async () => (await rig.page.textContent(`${card} .hbus__plugins`)).includes("ZamDelay"));

  // Solo, mute, tap and bypass.
  await rig.page.click(`${card} .hbus__solo`);
  await until("the bus soloed", async () => (await busOf()).busSolo === true);
  await rig.page.click(`${card} .hbus__mute`);
  await until("the bus muted", async () => (await busOf()).busMute === true);
  await rig.page.click(`${card} .hbus__mute`);
  await rig.page.click(`${card} .hbus__tap`);
  await until("the bus tapped before the rack", async () => (await busOf()).busPre === true);
  await rig.page.click(`${card} .hslot__power`);
  await until("the bus bypassed", async () => (await busOf()).busBypassed === true);

  // Renamed: the name is text, markup and all.
  const name = "Slap <b>room</b>";
  await rig.page.fill(`${card} .hbus__name`, name);
  await rig.page.press(`${card} .hbus__name`, "Enter");
  await until("the new name", async () => (await busOf()).busName.replace(/^=/, "") === name);
  assert.equal(await rig.page.$eval(`${card} .hbus__name`, (n) => n.value), name);
  assert.equal(await rig.page.$$eval(`${card} b`, (all) => all.length), 0);

  // Deleted, with its plug-in.
  await rig.page.click(`${card} .hslot__more`);
  await rig.page.click(`.popup-menu button:text-is("Delete bus")`);
  await until("the bus gone", async () => !(await busOf()));
  await until("its card gone", async () => (await rig.page.$(card)) === null);
  assert.deepEqual(pageErrors, []);
});

test("a value typed into the compact face lands on the value the plug-in shows", async () => {
  await rig.page.click(".hosted__tabs [role=tab]:has-text('Slots')");
  await loadFromBrowser("ZamComp", "slot:3");
  await until("ZamComp in slot 4", async () => (await slots())[3].name === "ZamComp");
  // The face spot opens with the plug-in's main controls; the parameter view keeps its editor closed.
  await rig.page.click('.hslot[data-slot="3"] .hslot__more');
  await rig.page.click('.popup-menu button:text-is("Parameters")');
  const [, key] = await rig.host.ask("hosted 3 Attack", /^hosted (\S+) (\S+) (.*)$/);
  const knob = rig.page.locator(`.hface__knob[data-key="${key}"]`);
  await knob.waitFor();

  for (const typed of ["12", "3.5"]) {
    await knob.locator(".knob__value").click();
    await knob.locator("input").fill(typed);
    await knob.locator("input").press("Enter");
    const face = await until(`Attack at ${typed}`, async () => {
      const f = await hostCall("hostedFaceGet", { slot: 3, keys: [key] });
      return Math.abs(parseFloat(f.values[key].text) - Number(typed)) < 1e-6 ? f : null;
    });
    // The page shows the plug-in's own text for it.
    await until("the knob's text", async () => (await knob.locator(".knob__value").textContent()) === face.values[key].text);
  }

  // A drag is one gesture and moves the plug-in's value.
  const before = (await hostCall("hostedFaceGet", { slot: 3, keys: [key] })).values[key].norm;
  const from = await callCount();
  const box = await knob.locator(".hface__dial").boundingBox();
  await rig.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await rig.page.mouse.down();
  for (let step = 1; step <= 6; ++step) await rig.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - step * 6);
  await rig.page.mouse.up();
  await until("the value to move", async () => (await hostCall("hostedFaceGet", { slot: 3, keys: [key] })).values[key].norm > before + 0.05);
  const sets = await until("the gesture's end", async () => {
    const all = await callsSince(from, "hostedFaceSet");
    return all.some((c) => c.payload.type === "gestureEnd") ? all : null;
  });
  assert.equal(sets[0].payload.type, "gestureBegin");
  assert.equal(sets.at(-1).payload.type, "gestureEnd");

  // The parameter list sets a value from its text too.
  const row = rig.page.locator(".hparams__row", { has: rig.page.locator(".hparams__name", { hasText: /^Attack$/ }) });
  await row.locator(".hparams__value").fill("20");
  await row.locator(".hparams__value").press("Enter");
  await until("Attack at 20", async () => parseFloat((await hostCall("hostedFaceGet", { slot: 3, keys: [key] })).values[key].text) === 20);
  assert.deepEqual(pageErrors, []);
});

test("the face spot and the overlays over it reach the editor, and a menu over the face hides it", async () => {
  // The page asks for the face at its spot, in editor pixels.
  let from = await callCount();
  await rig.page.click('.face-spot [role=radio]:has-text("Editor")');
  const [asked] = await until("the face request", async () => {
    const shown = (await callsSince(from, "face")).filter((c) => c.payload.visible);
    return shown.length ? shown : null;
  });
  await until("the editor's answer", async () => (await rig.page.getAttribute(".face-spot", "data-state")) !== "opening");
  const area = await rig.page.$eval(".face-spot__area", (n) => { const b = n.getBoundingClientRect(); return [b.left, b.top, b.width, b.height].map(Math.round); });
  assert.deepEqual([asked.payload.x, asked.payload.y, asked.payload.w, asked.payload.h], area);
  assert.equal(asked.payload.slot, 3);
  const [, stateText] = await rig.host.ask("face-state", /^face-state (.*)$/);
  assert.deepEqual(JSON.parse(stateText).spot, area);

  // The editor shows the plug-in's editor and reports where it draws: the page keeps that area
  // free of its own content and shows the state.
  assert.equal(JSON.parse(stateText).face, true);
  await until("the shown state", async () => (await rig.page.getAttribute(".face-spot", "data-state")) === "shown");
  const real = await rig.page.evaluate(() => window.__fits.filter((f) => f.shown && f.settled).at(-1));
  const frameBox = () => rig.page.$eval(".face-spot__frame", (n) => { const b = n.getBoundingClientRect(); return [b.left, b.top, b.width, b.height].map(Math.round); });
  assert.deepEqual(await frameBox(), [real.x, real.y, real.w, real.h]);
  assert.ok(real.x >= area[0] && real.y >= area[1] && real.x + real.w <= area[0] + area[2] && real.y + real.h <= area[1] + area[3], JSON.stringify(real));
  assert.equal(await rig.page.isVisible(".face-spot__message"), false);

  // A face that never settles is reported as such, with a way out; the page stays usable. The
  // rest of the test takes a face as large as the spot, so that the page's menu lies over it.
  const fit = { shown: true, slot: 3, x: area[0] + 20, y: area[1] + 10, w: area[2] - 40, h: area[3] - 20, scale: 1, overlay: true, settled: false };
  await rig.host.ask(`emit kivFaceFit ${JSON.stringify(fit)}`, /^emitted kivFaceFit$/);
  await until("the settling state", async () => (await rig.page.getAttribute(".face-spot", "data-state")) === "settling");
  await until("the unsettled state", async () => (await rig.page.getAttribute(".face-spot", "data-state")) === "unsettled", 12000);
  assert.match(await rig.page.textContent(".face-spot__text"), /has not settled/);
  assert.deepEqual(await rig.page.$$eval(".face-spot__actions button", (all) => all.map((b) => b.textContent)), ["Try again", "Own window"]);
  await rig.host.ask(`emit kivFaceFit ${JSON.stringify({ ...fit, settled: true })}`, /^emitted kivFaceFit$/);
  await until("the shown state", async () => (await rig.page.getAttribute(".face-spot", "data-state")) === "shown");
  assert.deepEqual(await frameBox(), [fit.x, fit.y, fit.w, fit.h]);

  // A menu opened over the face is reported as an overlay, and on Linux the face hides while it is open.
  from = await callCount();
  await rig.page.click(".face-spot__header .hslot__more");
  const menuBox = await rig.page.$eval(".popup-menu", (n) => { const b = n.getBoundingClientRect(); return [b.left, b.top, b.width, b.height].map(Math.round); });
  const overlays = await until("the overlay report", async () => {
    const calls = await callsSince(from, "overlay");
    return calls.length ? calls.at(-1).payload.rects : null;
  });
  assert.deepEqual(overlays.map((r) => [r.x, r.y, r.w, r.h]), [menuBox]);
  const [, known] = await rig.host.ask("face-state", /^face-state (.*)$/);
  assert.deepEqual(JSON.parse(known).overlays, [menuBox]);
  await until("the face hidden", async () => (await callsSince(from, "face")).some((c) => c.payload.visible === false));
  assert.equal(await rig.page.getAttribute(".face-spot", "data-state"), "covered");

  // Closing the menu brings the face back and empties the overlay list.
  from = await callCount();
  await rig.page.keyboard.press("Escape");
  await until("the face asked for again", async () => (await callsSince(from, "face")).some((c) => c.payload.visible === true));
  await until("no overlays", async () => { const c = await callsSince(from, "overlay"); return c.length && c.at(-1).payload.rects.length === 0; });
  await until("the shown state again", async () => (await rig.page.getAttribute(".face-spot", "data-state")) === "shown");

  // A press on the plug-in's editor reaches the page only as the mouse event: it closes a menu
  // that is open elsewhere on the page (which leaves the face shown).
  await rig.page.click('.hslot[data-slot="3"] .hslot__more');
  await rig.page.waitForSelector(".popup-menu");
  assert.equal(await rig.page.getAttribute(".face-spot", "data-state"), "shown");
  const [fx, fy, fw, fh] = await frameBox();
  const u = (fx + fw / 2) / 1536, v = (fy + fh / 2) / 948;
  await rig.host.ask(`emit plimFxMouse ${JSON.stringify({ u, v, down: false, alt: false })}`, /^emitted plimFxMouse$/);
  await until("the pointer over the face", async () => (await rig.page.getAttribute(".face-spot", "data-pointer")) === "face");
  assert.equal(await rig.page.textContent("#hintbar"), "ZamComp: its own editor");
  await rig.host.ask(`emit plimFxMouse ${JSON.stringify({ u, v, down: true, alt: false })}`, /^emitted plimFxMouse$/);
  await until("the menu closed", async () => (await rig.page.$(".popup-menu")) === null);
  await rig.host.ask(`emit plimFxMouse ${JSON.stringify({ u: 0.99, v: 0.99, down: false, alt: false })}`, /^emitted plimFxMouse$/);
  await until("the pointer off the face", async () => (await rig.page.getAttribute(".face-spot", "data-pointer")) === null);

  // The plug-in browser is a dialog over the face: reported and hiding it the same way.
  from = await callCount();
  await openBrowser();
  await until("the dialog reported", async () => { const c = await callsSince(from, "overlay"); return c.length && c.at(-1).payload.rects.length === 1; });
  await rig.page.keyboard.press("Escape");
  await until("the dialog gone", async () => { const c = await callsSince(from, "overlay"); return c.length && c.at(-1).payload.rects.length === 0; });

  // Another panel's dialog (any element with the dialog role) over the face counts the same.
  from = await callCount();
  await rig.page.evaluate(([x, y]) => {
    const dialog = document.createElement("section");
    dialog.setAttribute("role", "dialog");
    dialog.id = "other-dialog";
    Object.assign(dialog.style, { position: "fixed", left: `${x}px`, top: `${y}px`, width: "200px", height: "120px", background: "#333" });
    document.body.append(dialog);
  }, [fx + 10, fy + 10]);
  await until("the other dialog reported", async () => { const c = await callsSince(from, "overlay"); return c.length && c.at(-1).payload.rects.length === 1; });
  assert.deepEqual(await callsSince(from, "overlay").then((c) => c.at(-1).payload.rects.map((r) => [r.x, r.y, r.w, r.h])), [[fx + 10, fy + 10, 200, 120]]);
  await until("the face hidden under it", async () => (await rig.page.getAttribute(".face-spot", "data-state")) === "covered");
  await rig.page.evaluate(() => document.getElementById("other-dialog").remove());
  await until("the face back", async () => (await callsSince(from, "face")).some((c) => c.payload.visible === true));

  // Detached: the editor moved the plug-in to its own window.
  await rig.host.ask(`emit kivFaceFit ${JSON.stringify({ shown: false, slot: 3, detached: true, name: "ZamComp <i>x</i>" })}`, /^emitted kivFaceFit$/);
  await until("the detached state", async () => (await rig.page.getAttribute(".face-spot", "data-state")) === "detached");
  assert.equal(await rig.page.textContent(".face-spot__text"), "ZamComp <i>x</i> is open in a detached window.");

  // Closing the spot hides the face and clears the overlays.
  from = await callCount();
  await rig.page.click(".face-spot__header button:text-is('Close')");
  await until("the spot closed", () => rig.page.isHidden(".face-spot"));
  await until("overlays cleared", async () => (await callsSince(from, "overlay")).some((c) => c.payload.rects.length === 0));
  await hostCall("clear", { slot: 3 });
  assert.deepEqual(pageErrors, []);
});
