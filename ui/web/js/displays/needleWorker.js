// The worker that draws the tuner's needle (needle.js) on the canvas the page handed over.

import { NeedleDial } from "./needle.js";

let dial = null;

self.onmessage = (event) => {
  const message = event.data || {};
  if (message.canvas) dial = new NeedleDial(message.canvas);
  if (message.want && dial) dial.take(message.want);
  if (message.read && dial) {
    const pixels = dial.read();
    self.postMessage({ read: message.read, ...pixels }, [pixels.data.buffer]);
  }
};
