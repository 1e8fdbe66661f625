import { isConnected, onNativeEvent, sendAction } from "./kit/bridge.js";

const status = document.getElementById("status");

onNativeEvent("plimFxState", () => {
  status.textContent = "Ready.";
});

// The editor answers "ready" with its first state push.
if (sendAction("ready")) {
  status.textContent = "Connecting…";
} else if (!isConnected()) {
  status.textContent = "Waiting for the plug-in…";
}
