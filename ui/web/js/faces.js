// A hosted plug-in's own editor over its spot of the page. The spot covers the opened-unit
// panel; the page tells the editor where it is (`face`, in editor pixels) and which of its own
// elements lie over it (`overlay`: menus, dialogs, tooltips, the assistant's figure), keeps the
// area the face reports (`kivFaceFit`) free of page content, and shows where the editor is:
// settling on its size, shown, in its own window or detached. The pointer over the native
// editor reaches the page only as `plimFxMouse`; a press there closes the page's menus. On Linux
// nothing routes clicks through the page to the editor or back, so a menu or dialog over a shown
// face hides the face while it is open.

import { hostCall, onNativeEvent } from "../kit/bridge.js";
import { el, setText, toggleClass } from "./dom.js";
import { hosted } from "./hostedModel.js";
import { PopupMenu, closeMenus } from "./hostedMenu.js";
import { CompactFace, ParamList } from "./hostedFace.js";

// A face that has not settled on its size after this long is reported as such; the page stays usable.
const settleLimitMs = 8000;
const overlayCheckMs = 100;
// The editor closes a hidden face 120 ms after the request; a face shown again before that is
// only moved, and a plug-in's own X11 window does not follow its moved parent. A face that must
// move is therefore closed first and opened afresh at its new spot.
const reopenAfterMs = 250;
// What counts as a page overlay: elements marked data-overlay="menu|dialog|tooltip|robot", and
// the page's dialogs, menus, list boxes and tooltips by their roles, and the assistant's figure.
const overlaySelector = "[data-overlay], [role=dialog], [role=alertdialog], [role=menu], [role=listbox], [role=tooltip], .robot";

function overlayKind(node) {
  if (node.dataset.overlay) return node.dataset.overlay;
  if (node.classList.contains("robot")) return "robot";
  const role = node.getAttribute("role");
  return role === "menu" || role === "listbox" ? "menu" : role === "tooltip" ? "tooltip" : "dialog";
}

export const onLinux = /Linux/.test(navigator.userAgent) && !/Android/.test(navigator.userAgent);

/** A rectangle of the page in editor pixels (the page is drawn scaled into the editor). */
export function editorRect(node) {
  const box = node.getBoundingClientRect();
  return { x: box.left, y: box.top, w: box.width, h: box.height };
}

export function intersects(a, b) {
  return !!a && !!b && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

function sameRect(a, b) {
  return !!a && !!b && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;
}

function whole(r) {
  return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.w), h: Math.round(r.h) };
}

export class FaceSpot {
  constructor(spot, app) {
    this.spot = spot;
    this.app = app;
    this.slot = -1;
    this.view = "editor";
    this.state = "closed";      // closed | opening | settling | shown | unsettled | covered | own | detached | unavailable
    this.fit = null;            // the rectangle the face draws in, editor pixels
    this.reported = "";
    this.pressed = false;
    this.following = -1;        // a slot whose face the editor showed and the page is opening
    this.faceRequests = 0;

    this.name = el("h2.face-spot__name");
    this.maker = el("span.face-spot__maker");
    this.pill = el("span.face-spot__state", { role: "status", "aria-live": "polite" });
    this.viewButtons = new Map();
    const viewButton = (name, label, hint) => {
      const b = el("button", { type: "button", role: "radio", "data-hint": hint, onclick: () => this.setView(name) }, label);
      this.viewButtons.set(name, b);
      return b;
    };
    this.more = el("button.hslot__more", { type: "button", "aria-label": "More for this plug-in", "data-hint": "More for this plug-in" }, "⋯");
    this.menu = new PopupMenu(this.more, () => this.menuItems(), "Plug-in");
    this.closeButton = el("button.button.button--quiet", { type: "button", "data-hint": "Back to the opened built-in unit", onclick: () => this.close() }, "Close");
    this.compact = new CompactFace();
    this.params = new ParamList();
    this.compact.onProblem = this.params.onProblem = (message) => this.problem(message);

    this.frame = el("div.face-spot__frame", { hidden: true });
    this.message = el("div.face-spot__message", {});
    this.messageText = el("p.face-spot__text");
    this.messageActions = el("div.face-spot__actions");
    this.message.append(this.messageText, this.messageActions);
    this.area = el("div.face-spot__area", { "aria-label": "Plug-in editor" }, this.frame, this.message);
    this.alert = el("p.hosted__alert", { role: "alert", hidden: true });

    spot.append(
      el("header.face-spot__header", {},
        el("div.face-spot__names", {}, this.name, this.maker), this.pill,
        el("div.segmented", { role: "radiogroup", "aria-label": "Plug-in view" },
          viewButton("editor", "Editor", "The plug-in's own editor"), viewButton("controls", "Parameters", "Every parameter as a list")),
        this.more, this.closeButton),
      el("div.face-spot__compact", {}, el("span.hslot__label", { text: "Main" }), this.compact.node),
      this.alert, this.area, this.params.node);
    spot.setAttribute("role", "region");
    spot.setAttribute("aria-label", "Hosted plug-in");

    onNativeEvent("kivFaceFit", (fit) => this.takeFit(fit));
    onNativeEvent("kivFaceClick", () => window.dispatchEvent(new Event("kiv:face-press")));
    onNativeEvent("plimFxMouse", (mouse) => this.followMouse(mouse));
    window.addEventListener("kiv:overlays", () => this.checkOverlays());
    window.addEventListener("resize", () => { if (this.wantsFace()) this.requestFace(); });
    // Picking a built-in unit in the chain shows that unit again.
    document.addEventListener("click", (e) => {
      if (this.slot >= 0 && e.target instanceof Element && e.target.closest("#chain .tile")) this.close();
    });
    hosted.subscribe(() => this.followRack());
  }

  wantsFace() {
    return this.slot >= 0 && this.view === "editor" && !["own", "detached", "closed"].includes(this.state);
  }

  faceShown() {
    return ["settling", "shown", "unsettled"].includes(this.state);
  }

  // ---- opening and closing --------------------------------------------------------------

  async open(slot, view = "editor") {
    if (!Number.isInteger(slot) || slot < 0) return;
    // The editor may show a slot the page has not heard of yet: ask for the listing first.
    if (!hosted.known || hosted.slots[slot]?.empty) await hosted.refresh();
    const s = hosted.slots[slot];
    if (!s || s.empty) {
      hosted.showError(`Slot ${slot + 1} holds no plug-in.`);
      return;
    }
    closeMenus();
    const same = slot === this.slot;
    this.slot = slot;
    this.spot.hidden = false;
    this.spot.dataset.slot = String(slot);
    this.alert.hidden = true;
    this.renderNames();
    if (!same) {
      this.compact.open(slot);
      this.fit = null;
    }
    this.setView(view);
    hosted.notify();
  }

  async close() {
    if (this.slot < 0) return;
    const wasShown = this.faceShown() || this.state === "opening" || this.state === "covered";
    this.slot = -1;
    this.shownSpot = null;
    this.setState("closed");
    this.fit = null;
    this.spot.hidden = true;
    delete this.spot.dataset.slot;
    this.compact.close();
    this.params.close();
    clearInterval(this.overlayTimer);
    this.overlayTimer = null;
    if (wasShown) await hostCall("face", { slot: -1, visible: false });
    this.reported = "";
    await hostCall("overlay", { rects: [] });
    hosted.notify();
  }

  setView(view) {
    this.view = view === "controls" ? "controls" : "editor";
    for (const [name, b] of this.viewButtons) {
      b.setAttribute("aria-checked", name === this.view ? "true" : "false");
      toggleClass(b, "is-on", name === this.view);
    }
    this.area.hidden = this.view !== "editor";
    this.params.node.hidden = this.view !== "controls";
    this.spot.dataset.view = this.view;
    if (this.view === "controls") {
      this.params.open(this.slot);
      this.hideFace("closed-view");
    } else {
      this.requestFace();
    }
  }

  renderNames() {
    const s = hosted.slots[this.slot];
    setText(this.name, s && s.name ? s.name : "Plug-in");
    setText(this.maker, s ? [s.maker, s.format, `slot ${this.slot + 1}`].filter(Boolean).join(" · ") : "");
  }

  followRack() {
    if (this.slot < 0) return;
    const s = hosted.slots[this.slot];
    if (!s || s.empty) this.close();
    else this.renderNames();
  }

  // ---- the face ---------------------------------------------------------------------------

  /** Asks the editor to show the slot's editor over the spot. */
  async requestFace() {
    if (this.slot < 0 || this.view !== "editor") return;
    const slot = this.slot;
    const request = ++this.faceRequests;
    const spot = whole(editorRect(this.area));
    this.settled = false;
    const moving = this.foreign || (this.shownSpot && !sameRect(this.shownSpot, spot));
    this.foreign = false;
    this.setState("opening");
    if (moving) {
      this.shownSpot = null;
      await hostCall("face", { slot, visible: false });
      await new Promise((resolve) => setTimeout(resolve, reopenAfterMs));
      if (request !== this.faceRequests || slot !== this.slot || this.view !== "editor") return;
    }
    const answer = await hostCall("face", { slot, visible: true, ...spot });
    if (request !== this.faceRequests || slot !== this.slot || this.view !== "editor") return;
    this.spotRect = spot;
    if (!answer || typeof answer !== "object") {
      this.setState("unavailable", "The plug-in host did not answer. Try again.");
      return;
    }
    if (answer.detached === true) {
      this.setState("detached");
      return;
    }
    if (answer.shown !== true) {
      this.setState("unavailable");
      return;
    }
    this.shownSpot = spot;
    if (answer.w > 0 && answer.h > 0) this.fit = { x: answer.x, y: answer.y, w: answer.w, h: answer.h };
    if (this.state === "opening") this.setState(this.settled ? "shown" : "settling");
    this.placeFrame();
    this.watchOverlays();
  }

  async hideFace(why) {
    this.shownSpot = null;
    if (this.faceShown() || this.state === "opening") {
      await hostCall("face", { slot: this.slot, visible: false });
    }
    if (why === "covered") this.setState("covered");
    else if (why === "own") this.setState("own");
    else if (why === "closed-view") this.setState("hidden");
  }

  takeFit(fit) {
    if (!fit || typeof fit !== "object") return;
    const slot = Number.isInteger(fit.slot) ? fit.slot : -1;
    if (fit.detached === true) {
      if (slot >= 0 && slot !== this.slot) this.open(slot);
      if (slot === this.slot) this.setState("detached", "", typeof fit.name === "string" ? fit.name : "");
      return;
    }
    if (fit.shown !== true) {
      if (slot === this.slot && this.faceShown()) this.setState("unavailable");
      return;
    }
    // The editor shows a face the page did not ask for: the spot follows it, and the face then
    // moves to the page's own spot.
    if (slot >= 0 && slot !== this.slot) {
      if (slot !== this.following) {
        this.following = slot;
        this.foreign = true;
        this.open(slot).finally(() => { this.following = -1; });
      }
      return;
    }
    if (this.view !== "editor" || this.state === "covered") return;
    this.fit = { x: Number(fit.x) || 0, y: Number(fit.y) || 0, w: Number(fit.w) || 0, h: Number(fit.h) || 0 };
    this.settled = fit.settled !== false;
    this.setState(this.settled ? "shown" : "settling");
    this.placeFrame();
    this.watchOverlays();
  }

  /** Marks the area the face draws in; nothing of the page is drawn there. */
  placeFrame() {
    const fit = this.fit;
    this.frame.hidden = !fit || !this.faceShown();
    if (this.frame.hidden) return;
    const area = editorRect(this.area);
    const scale = Number(this.app.dataset.scale) || 1;
    Object.assign(this.frame.style, {
      left: `${(fit.x - area.x) / scale}px`, top: `${(fit.y - area.y) / scale}px`,
      width: `${fit.w / scale}px`, height: `${fit.h / scale}px`,
    });
    this.frame.dataset.hint = `${this.name.textContent}: its own editor`;
  }

  setState(state, detail = "", name = "") {
    this.state = state;
    this.spot.dataset.state = state;
    clearTimeout(this.settleTimer);
    if (state === "settling") this.settleTimer = setTimeout(() => { if (this.state === "settling") this.setState("unsettled"); }, settleLimitMs);
    const plugin = this.name.textContent || "The plug-in";
    const pills = {
      opening: "Opening…", settling: "Sizing…", shown: "", unsettled: "Not settled", covered: "Hidden under a menu",
      own: "Own window", detached: "Detached", unavailable: "No editor here", hidden: "", closed: "",
    };
    setText(this.pill, pills[state] ?? "");
    this.pill.hidden = !pills[state];
    const actions = [];
    let message = "";
    if (state === "opening" || state === "settling") message = `Opening ${plugin}'s editor…`;
    else if (state === "unsettled") {
      message = `${plugin}'s editor has not settled on a size. It may still draw; you can also open it in a window of its own.`;
      actions.push(["Try again", () => this.requestFace()], ["Own window", () => this.ownWindow(this.slot)]);
    } else if (state === "covered") message = `${plugin}'s editor is hidden while the menu is open.`;
    else if (state === "own") {
      message = `${plugin} is open in a window of its own.`;
      actions.push(["Show here", () => this.requestFace()]);
    } else if (state === "detached") {
      message = `${name || plugin} is open in a detached window.`;
      actions.push(["Show here", () => this.reattach()]);
    } else if (state === "unavailable") {
      message = detail || `${plugin}'s editor cannot be shown here.`;
      actions.push(["Own window", () => this.ownWindow(this.slot)], ["Parameters", () => this.setView("controls")]);
    }
    setText(this.messageText, message);
    this.messageActions.replaceChildren(...actions.map(([label, run]) => el("button.button", { type: "button", onclick: run }, label)));
    this.message.hidden = !message;
    this.placeFrame();
  }

  async ownWindow(slot) {
    if (slot !== this.slot) await this.open(slot);
    await this.hideFace("own");
    const opened = await hostCall("editor", { slot });
    if (opened !== true) this.setState("unavailable", `${this.name.textContent || "The plug-in"}'s window could not be opened.`);
  }

  async reattach() {
    await hostCall("pluginWindow", { slot: -1, why: "shown in the page again" });
    await this.requestFace();
  }

  menuItems() {
    const slot = this.slot;
    const s = hosted.slots[slot] || {};
    return [
      { label: s.bypassed ? "Switch on" : "Bypass", run: () => hosted.edit("bypass", { slot, bypassed: !s.bypassed }) },
      { label: "Open in own window", run: () => this.ownWindow(slot) },
      { label: "Show the editor here", disabled: this.view === "editor" && this.faceShown(), run: () => this.setView("editor") },
      "-",
      { label: "Close", run: () => this.close() },
    ];
  }

  problem(message) {
    this.alert.hidden = !message;
    setText(this.alert, message);
  }

  // ---- overlays and the pointer -----------------------------------------------------------

  watchOverlays() {
    if (!this.overlayTimer) this.overlayTimer = setInterval(() => this.checkOverlays(), overlayCheckMs);
    this.checkOverlays();
  }

  /** The page's own elements over the face, in editor pixels. */
  overlaysOverFace() {
    const face = this.fit || this.spotRect;
    if (!face) return [];
    const found = [];
    for (const node of document.querySelectorAll(overlaySelector)) {
      // The opened-unit panel's own content lies under the spot, not over the face.
      if (node.hidden || node.closest("[hidden]") || this.spot.parentElement.contains(node) || !node.getClientRects().length) continue;
      const r = editorRect(node);
      if (r.w <= 0 || r.h <= 0 || !intersects(r, face)) continue;
      const kind = overlayKind(node);
      found.push({ ...whole(r), robot: kind === "robot", kind });
    }
    return found;
  }

  async checkOverlays() {
    if (this.slot < 0) return;
    const over = this.overlaysOverFace();
    const covering = over.some((o) => o.kind === "menu" || o.kind === "dialog");
    if (onLinux && this.view === "editor") {
      if (covering && (this.faceShown() || this.state === "opening")) await this.hideFace("covered");
      else if (!covering && this.state === "covered") this.requestFace();
    }
    const rects = over.map(({ x, y, w, h, robot }) => ({ x, y, w, h, robot }));
    const signature = JSON.stringify(rects);
    if (signature === this.reported) return;
    this.reported = signature;
    await hostCall("overlay", { rects });
  }

  followMouse(mouse) {
    if (!mouse || typeof mouse !== "object") return;
    const x = Number(mouse.u) * window.innerWidth, y = Number(mouse.v) * window.innerHeight;
    const overFace = this.faceShown() && intersects({ x, y, w: 1, h: 1 }, this.fit);
    if (overFace !== (this.spot.dataset.pointer === "face")) {
      if (overFace) {
        this.spot.dataset.pointer = "face";
        this.frame.dispatchEvent(new PointerEvent("pointerover", { bubbles: true }));
      } else {
        delete this.spot.dataset.pointer;
      }
    }
    const down = mouse.down === true;
    if (down && !this.pressed && overFace) window.dispatchEvent(new Event("kiv:face-press"));
    this.pressed = down;
  }
}
