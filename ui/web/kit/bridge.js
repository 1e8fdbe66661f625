// The page's one door to the native editor: page actions go out as "plimFxAction" events,
// native events come in through listeners. JUCE's web view provides window.__JUCE__.

const backend = () => (window.__JUCE__ && window.__JUCE__.backend) || null;

/** Whether the native side is there to talk to. */
export function isConnected() {
  return backend() !== null;
}

/** Sends one page action, e.g. sendAction("ready"). */
export function sendAction(action, payload = {}) {
  const b = backend();
  if (!b) return false;
  b.emitEvent("plimFxAction", { ...payload, action });
  return true;
}

/** Calls fn with the payload of every native event named eventId. */
export function onNativeEvent(eventId, fn) {
  const b = backend();
  if (!b) return null;
  return b.addEventListener(eventId, fn);
}
