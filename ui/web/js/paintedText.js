// Numbers that change with the audio (levels, reductions, readings) are drawn on their panel's
// canvas instead of being set as the page's text: a changed text makes the browser lay out, paint
// and layer the page again, a changed canvas does not. Each number keeps its element: it holds
// the number's place and look (font, colour, alignment, shadow from the style sheet), carries it
// for assistive technology (an image named by a hidden copy of the text) and holds that copy,
// which is what the page reads back. The canvas draws the text as the element would: on the
// element's baseline, in the type's tabular figures where the element asks for them (a twin of the
// type that has them on, --font-tabular), cut with an ellipsis when it does not fit.

import { el, setText } from "./dom.js";
import { HeldReading } from "./pace.js";
import { useText } from "./displays/canvas.js";

let serial = 0;

/** A number drawn on a canvas; `set(text, kind)` as HeldReading's `take`. The element `node`
    keeps its size from the style sheet; `redraw(number)` asks the canvas to draw the new text. */
export class PaintedText {
  constructor(node, redraw) {
    this.node = node;
    // The box the text is drawn in: the element's padding box less the padding the style sheet
    // gives held texts; the mark in it stands on the line's baseline.
    this.mark = el("span.held-text__mark");
    this.box = el("span.held-text", { "aria-hidden": "true" }, this.mark);
    this.copy = el("span.held-text__copy", { id: `held-text-${++serial}` });
    node.append(this.box, this.copy);
    node.setAttribute("role", "img");
    node.setAttribute("aria-labelledby", this.copy.id);
    this.alpha = 1;
    this.held = new HeldReading((text) => {
      setText(this.copy, text);
      redraw(this);
    });
  }

  set(text, kind = "") {
    return this.held.take(String(text), kind);
  }

  /** The text to draw now. */
  get text() {
    return this.held.value ?? "";
  }

  /** Shows the next text taken as soon as it comes. */
  forget() {
    this.held.forget();
  }

  /** Where and how the text is drawn, in CSS pixels of the window; null while it has no box. */
  measure() {
    const box = this.box.getBoundingClientRect();
    if (!box.width || !box.height) return null;
    const style = getComputedStyle(this.box);
    const baseline = this.mark.getBoundingClientRect().top;
    const shadow = parseShadow(style.textShadow);
    return {
      boxLeft: box.left, boxRight: box.right, top: box.top, bottom: box.bottom, baseline,
      // The padding is the element's own; the box is drawn at the page's scale.
      left: box.left + parseFloat(style.paddingLeft) * box.width / this.box.offsetWidth,
      right: box.right - parseFloat(style.paddingRight) * box.width / this.box.offsetWidth,
      align: style.textAlign === "right" || style.textAlign === "end" ? "right" : "left",
      font: [style.fontStyle, style.fontWeight, style.fontSize, tabular(style) || style.fontFamily],
      size: parseFloat(style.fontSize), colour: style.color, shadow,
    };
  }
}

/** The type with tabular figures when the element's numbers are set in them. */
function tabular(style) {
  if (!style.fontVariantNumeric.includes("tabular-nums")) return null;
  return style.getPropertyValue("--font-tabular").trim() || null;
}

function parseShadow(text) {
  if (!text || text === "none") return null;
  // The computed value gives the colour first, then the offsets and the blur.
  const colour = text.match(/^(rgba?\([^)]*\)|#\w+|\w+)/);
  const lengths = text.replace(colour ? colour[0] : "", "").trim().split(/\s+/).map(parseFloat);
  return { colour: colour ? colour[0] : "black", x: lengths[0] || 0, y: lengths[1] || 0, blur: lengths[2] || 0 };
}

// Per font, the advance of each character drawn so far.
const advances = new Map();

/** About the width of `text`: its characters' advances summed (the type's kerning aside). */
function widthOf(ctx, font, text) {
  let kept = advances.get(font);
  if (!kept) advances.set(font, (kept = new Map()));
  let width = 0;
  for (const ch of text) {
    let w = kept.get(ch);
    if (w === undefined) kept.set(ch, (w = ctx.measureText(ch).width));
    width += w;
  }
  return width;
}

// A web font that arrives after a text was drawn changes its widths: texts are drawn again.
const fontWatchers = new Set();
const asked = new Set();
if (typeof document !== "undefined" && document.fonts) {
  document.fonts.addEventListener("loadingdone", () => {
    advances.clear();
    for (const watcher of fontWatchers) watcher();
  });
}

/** Calls `watcher` when a font has loaded; returns a function that stops it. */
export function onFontsLoaded(watcher) {
  fontWatchers.add(watcher);
  return () => fontWatchers.delete(watcher);
}

/** Draws `text` as the measured element `look` shows it. The look's places (CSS pixels of the
    window) go to the context's units as (v − origin) · scale; its font size, in CSS pixels of the
    element, is drawn times `fontScale`; `shadowScale` is device pixels per CSS pixel of the
    element (a context does not scale its shadows). */
export function drawText(ctx, text, look, { originX = 0, originY = 0, scale = 1, fontScale = 1, shadowScale = 1, alpha = 1 } = {}) {
  if (!text) return;
  const [style, weight, size, family] = look.font;
  const font = `${style} ${weight} ${parseFloat(size) * fontScale}px ${family}`;
  const right = look.align === "right";
  useText(ctx, font, right ? "right" : "left");
  // A family not loaded yet is asked for: its arrival draws the text again.
  if (!asked.has(font) && document.fonts) {
    asked.add(font);
    document.fonts.load(font, text).catch(() => {});
  }
  const room = (look.right - look.left) * scale;
  // A text near the room's width is measured as drawn.
  if (widthOf(ctx, font, text) > room - look.size * fontScale && ctx.measureText(text).width > room) {
    // Cut to what fits with an ellipsis after it, as the element's text overflow does.
    const chars = Array.from(text);
    do chars.pop(); while (chars.length && ctx.measureText(`${chars.join("").trimEnd()}…`).width > room);
    text = `${chars.join("").trimEnd()}…`;
  }
  const x = ((right ? look.right : look.left) - originX) * scale;
  // On the element's own baseline: the canvas lies on whole device pixels of the page, so the
  // text's glyphs fall on the same pixels as the element's would.
  const y = (look.baseline - originY) * scale;
  ctx.globalAlpha = alpha;
  ctx.fillStyle = look.colour;
  if (look.shadow) {
    ctx.shadowColor = look.shadow.colour;
    ctx.shadowOffsetX = look.shadow.x * shadowScale;
    ctx.shadowOffsetY = look.shadow.y * shadowScale;
    ctx.shadowBlur = look.shadow.blur * shadowScale;
  }
  ctx.fillText(text, x, y);
  if (look.shadow) ctx.shadowColor = "transparent";
  ctx.globalAlpha = 1;
}
