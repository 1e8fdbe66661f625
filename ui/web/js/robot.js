// The assistant figure: a small character beside the panel title that listens, thinks and speaks
// with the assistant. It can be hidden (nothing is spoken while it is), and the page reports
// where it is drawn to the editor as a frame. A click on it, on the page or reported by the
// editor as kivRobotClick, opens the conversation.

import { hostCall, sendAction } from "../kit/bridge.js";
import { el } from "./dom.js";

const svgNs = "http://www.w3.org/2000/svg";

function svg(tag, attrs = {}) {
  const node = document.createElementNS(svgNs, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

function drawFigure() {
  const root = svg("svg", { viewBox: "0 0 40 40", class: "robot__art", "aria-hidden": "true" });
  root.append(
    svg("line", { x1: 20, y1: 4, x2: 20, y2: 9, class: "robot__antenna" }),
    svg("circle", { cx: 20, cy: 4, r: 2.4, class: "robot__light" }),
    svg("rect", { x: 6, y: 9, width: 28, height: 22, rx: 8, class: "robot__head" }),
    svg("rect", { x: 10, y: 14, width: 20, height: 11, rx: 5, class: "robot__face" }),
    svg("circle", { cx: 16, cy: 19.5, r: 2.2, class: "robot__eye" }),
    svg("circle", { cx: 24, cy: 19.5, r: 2.2, class: "robot__eye" }),
    svg("rect", { x: 14, y: 33, width: 12, height: 4, rx: 2, class: "robot__mouth" }));
  return root;
}

export class RobotFigure {
  constructor(panel) {
    this.panel = panel;
    this.hidden = false;
    this.lastFrame = "";
    this.button = el("button.robot__button", { type: "button", "aria-label": "Assistant", "data-hint": "Talk to the assistant" }, drawFigure());
    this.button.addEventListener("click", () => this.clicked(null));
    this.node = el("span.robot", { dataset: { voice: "idle" } }, this.button);
    window.addEventListener("resize", () => this.sendFrame());
  }

  takePrefs(prefs) {
    this.setHidden(prefs.robotHidden === true, false);
  }

  /** Hides or shows the figure; the editor stops speaking while it is hidden. */
  setHidden(hidden, tell = true) {
    this.hidden = hidden;
    this.node.hidden = hidden;
    this.panel.root.dataset.robot = hidden ? "hidden" : "shown";
    if (tell) {
      sendAction("robotHidden", { hidden });
      this.panel.setPref("robotHidden", hidden);
    }
    this.panel.voice?.renderFigureSwitch?.(hidden);
    this.sendFrame();
  }

  setVoice(voice) {
    if (this.node.dataset.voice !== voice) this.node.dataset.voice = voice;
  }

  /** A short nod when the figure has something to say. */
  say() {
    this.node.classList.remove("robot--nod");
    void this.node.offsetWidth;
    this.node.classList.add("robot--nod");
  }

  clicked(where) {
    this.node.dataset.clicks = String(Number(this.node.dataset.clicks || 0) + 1);
    if (where && typeof where === "object") this.node.dataset.clickAt = `${Number(where.x) || 0},${Number(where.y) || 0}`;
    if (this.panel.tour.active) return this.panel.tour.next();
    this.panel.show("chat");
    this.panel.chat.input.focus();
  }

  /** Tells the editor where the figure is drawn (it has no overlay of its own, but answers). */
  async sendFrame() {
    const box = this.node.getBoundingClientRect();
    const frame = { hide: this.hidden, chrome: [], x: Math.round(box.left), y: Math.round(box.top), w: Math.round(box.width), h: Math.round(box.height), faceX: 0, faceY: 0, faceW: 0, faceH: 0 };
    const key = JSON.stringify(frame);
    if (key === this.lastFrame) return;
    this.lastFrame = key;
    const answer = await hostCall("robotFrame", frame);
    this.node.dataset.frame = answer === true ? "accepted" : "none";
  }
}
