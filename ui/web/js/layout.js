// The page is laid out at the editor's design size and drawn scaled to the window, so every
// editor size (40% to 100%) shows the same page. The corner grip scales the editor itself.

import { sendAction } from "../kit/bridge.js";

export const designWidth = 1536;
export const designHeight = 948;
const minScale = 0.4;
const maxScale = 1;

function clampScale(scale) {
  return Math.min(maxScale, Math.max(minScale, scale));
}

export function fitToWindow(app) {
  const scale = Math.min(window.innerWidth / designWidth, window.innerHeight / designHeight);
  app.style.transform = `scale(${scale})`;
  app.dataset.scale = scale.toFixed(3);
  document.documentElement.style.setProperty("--fit-scale", String(scale));
  return scale;
}

export function installLayout(app, grip) {
  const fit = () => fitToWindow(app);
  window.addEventListener("resize", fit);
  fit();

  // The window's own size says which scale the editor has now.
  const currentScale = () => clampScale(window.innerWidth / designWidth);
  let pending = null;
  const request = (scale) => {
    const s = Math.round(clampScale(scale) * 100) / 100;
    if (pending === null) requestAnimationFrame(() => { sendAction("resize", { scale: pending }); pending = null; });
    pending = s;
  };

  grip.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    grip.setPointerCapture(e.pointerId);
    const startX = e.screenX, startY = e.screenY, start = currentScale();
    const move = (ev) => {
      const dx = (ev.screenX - startX) / designWidth, dy = (ev.screenY - startY) / designHeight;
      request(start + Math.max(dx, dy));
    };
    const up = () => {
      grip.removeEventListener("pointermove", move);
      grip.removeEventListener("pointerup", up);
      grip.removeEventListener("pointercancel", up);
    };
    grip.addEventListener("pointermove", move);
    grip.addEventListener("pointerup", up);
    grip.addEventListener("pointercancel", up);
  });
  grip.addEventListener("keydown", (e) => {
    const steps = { ArrowUp: 0.05, ArrowRight: 0.05, ArrowDown: -0.05, ArrowLeft: -0.05, Home: -1, End: 1 };
    if (!(e.key in steps)) return;
    e.preventDefault();
    request(currentScale() + steps[e.key]);
  });
}
