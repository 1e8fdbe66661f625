// The editor page: builds the panels, feeds them the editor's state pushes, and tells the editor
// it is ready. Each panel lives in its own module under js/; kit/bridge.js is the only door to
// the native side.

import { hostCall, isConnected, onNativeEvent, sendAction } from "./kit/bridge.js";
import { store } from "./js/store.js";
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

const app = document.getElementById("app");
const status = document.getElementById("status");

function setStatus(text, connection) {
  status.textContent = text;
  app.dataset.connection = connection;
}

installLayout(app, document.getElementById("resize-grip"));
installUndoKey();

// The state pushes that arrive while the parameter sheet loads are merged at once and shown as
// soon as the panels exist.
onNativeEvent("plimFxState", (push) => {
  store.merge(push);
  setStatus("Ready.", "ready");
});

// The editor answers "ready" with its first, full state push.
if (sendAction("ready")) setStatus("Connecting…", "connecting");
else if (!isConnected()) setStatus("Waiting for the plug-in…", "offline");

loadSheet().then((sheet) => {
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
