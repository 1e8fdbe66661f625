// The editor page: builds the panels, feeds them the editor's state pushes, and tells the editor
// it is ready. Each panel lives in its own module under js/; kit/bridge.js is the only door to
// the native side.

import { hostCall, isConnected, onNativeEvent, sendAction } from "./kit/bridge.js";
import { store } from "./js/store.js";
import { setText } from "./js/dom.js";
import { loadSheet } from "./js/sheet.js";
import { rack } from "./js/rack.js";
import { installLayout } from "./js/layout.js";
import { TopBar, installUndoKey } from "./js/header.js";
import { ChainPanel } from "./js/chain.js";
import { ModulePanel } from "./js/module.js";
import { SendsPanel } from "./js/sends.js";
import { LevelsPanel } from "./js/io.js";
import { AssistantPanel } from "./js/assistant.js";
import { installHostedRack } from "./js/hosted.js";
import { PresetBar, loadPresetSheet } from "./js/presets.js";
import { PushPacer, SettingsDialog, applyPagePrefs, pagePrefs } from "./js/settings.js";

const app = document.getElementById("app");
const status = document.getElementById("status");

// Called with every push: an unchanged status is not written again (a new text would lay the
// page out afresh).
function setStatus(text, connection) {
  setText(status, text);
  if (app.dataset.connection !== connection) app.dataset.connection = connection;
}

installLayout(app, document.getElementById("resize-grip"));
installUndoKey();

// The state pushes that arrive while the parameter sheet loads are merged at once and shown as
// soon as the panels exist.
// (In low-CPU mode the pacer hands them on a few times a second, merged.)
const pacer = new PushPacer((push) => {
  store.merge(push);
  setStatus("Ready.", "ready");
}, () => pagePrefs.get("lowCpu"));
onNativeEvent("plimFxState", (push) => pacer.take(push));

// The page's own preferences (motion, CPU, covers) follow prefs.json.
pagePrefs.subscribe(() => applyPagePrefs(app));
pagePrefs.follow(store);
pagePrefs.read();

// The editor answers "ready" with its first, full state push.
if (sendAction("ready")) setStatus("Connecting…", "connecting");
else if (!isConnected()) setStatus("Waiting for the plug-in…", "offline");

const sheetReady = loadSheet();
sheetReady.then((sheet) => {
  const panels = [
    new TopBar(app, store),
    new ChainPanel(document.getElementById("chain"), sheet, store),
    new ModulePanel(document.getElementById("module"), sheet, store),
    new SendsPanel(document.getElementById("sends"), sheet, store),
    new LevelsPanel(document.getElementById("levels"), store),
    new AssistantPanel(document.getElementById("assistant"), sheet, store, app),
    installHostedRack(app, sheet, store),
  ];
  window.__kivPage = { store, sheet, rack, panels, hostCall };
  rack.follow(store);
  if (store.pushes > 0) store.merge({});
  app.dataset.built = "true";
});

// The preset bar with its browser, and the settings dialog.
const settings = new SettingsDialog(app, store);
Promise.all([sheetReady, loadPresetSheet()]).then(([sheet, catalog]) => {
  const presets = new PresetBar(app, store, sheet, catalog);
  Object.assign(window.__kivPage, { presets, settings, prefs: pagePrefs });
  // The assistant's suggestion pills follow the preferences as they change.
  const assistant = window.__kivPage.panels.find((panel) => panel instanceof AssistantPanel);
  if (assistant) pagePrefs.subscribe((prefs) => { if (prefs.loaded) assistant.chat.takePrefs(prefs.values, prefs.usage); });
});
