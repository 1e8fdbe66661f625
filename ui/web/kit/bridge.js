// The page's one door to the native editor: page actions go out as "plimFxAction" events,
// native events come in through listeners, and the native function "kivHost" answers through a
// promise. JUCE's web view provides window.__JUCE__.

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

// Native-function calls follow JUCE's own protocol: "__juce__invoke" out, "__juce__complete"
// back with the same id. The editor completes every call exactly once; the deadline only
// guards the page against a plug-in that went away mid-call.
const pending = new Map();
// Ids start far from the small numbers a test or another script might use for its own calls.
let nextCallId = 1000000;
let completionToken = null;
const callDeadlineMs = 15000;

function listenForCompletions(b) {
  if (completionToken) return;
  completionToken = b.addEventListener("__juce__complete", (message) => {
    const id = message && message.promiseId;
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    clearTimeout(call.timer);
    call.resolve(message.result);
  });
}

/** Calls a native function; resolves with its answer, or undefined when there is none. */
export function callNative(name, ...params) {
  const b = backend();
  if (!b) return Promise.resolve(undefined);
  listenForCompletions(b);
  const resultId = nextCallId++;
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      pending.delete(resultId);
      resolve(undefined);
    }, callDeadlineMs);
    pending.set(resultId, { resolve, timer });
    b.emitEvent("__juce__invoke", { name, params, resultId });
  });
}

/** One operation of the editor's "kivHost" function, e.g. hostCall("sendGroups"). */
export function hostCall(operation, payload = {}) {
  return callNative("kivHost", operation, payload);
}
