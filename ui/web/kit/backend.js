// JUCE 8's window.__JUCE__ (backend events, native-function plumbing, initialisation data) for
// the plug-in's own loopback bridge, which JUCE 7's web view needs in place of JUCE 8's. The
// bridge runs this before any script of the page, after window.__JUCE_BRIDGE_CONFIG__ (the
// socket's address and the initialisation data). A page under JUCE 8's own web view never
// loads it. Messages sent before the socket opens wait, in order.
(function () {
  "use strict";
  if (window.__JUCE__ && window.__JUCE__.backend) return;
  var config = window.__JUCE_BRIDGE_CONFIG__;
  if (!config) return;

  var listeners = new Map();
  var nextListenerId = 0;
  var outbox = [];
  var socket = null;

  function deliver(eventId, payload) {
    var forEvent = listeners.get(eventId);
    if (!forEvent) return;
    Array.from(forEvent.values()).forEach(function (fn) {
      try { fn(payload); } catch (e) { console.error(e); }
    });
  }

  function send(text) {
    if (socket && socket.readyState === 1) socket.send(text);
    else if (outbox.length < 1024) outbox.push(text);
  }

  var backend = {
    addEventListener: function (eventId, fn) {
      if (!listeners.has(eventId)) listeners.set(eventId, new Map());
      var id = nextListenerId++;
      listeners.get(eventId).set(id, fn);
      return [eventId, id];
    },
    removeEventListener: function (token) {
      var forEvent = listeners.get(token[0]);
      if (forEvent) forEvent.delete(token[1]);
    },
    emitEvent: function (eventId, object) {
      send(JSON.stringify({ eventId: eventId, payload: object }));
    },
    emitByBackend: function (eventId, object) {
      deliver(eventId, typeof object === "string" ? JSON.parse(object) : object);
    }
  };

  window.__JUCE__ = {
    backend: backend,
    initialisationData: config.initialisationData,
    postMessage: function (text) { send(text); }
  };

  socket = new WebSocket(config.socket);
  socket.onopen = function () {
    var waiting = outbox;
    outbox = [];
    waiting.forEach(function (text) { socket.send(text); });
  };
  socket.onmessage = function (message) {
    var parsed;
    try { parsed = JSON.parse(message.data); } catch (e) { return; }
    if (parsed && typeof parsed.eventId === "string") deliver(parsed.eventId, parsed.payload);
  };
})();
