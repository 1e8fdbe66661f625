// Your presets: the presets the user saved from the rack, with their covers. Save, rename, a new
// cover, delete, load and refresh go to the editor as page actions; the editor answers with the
// list ("userPresets") and a status text ("savePresetStatus") in its state push, which the panel
// shows where the user acted.
//
// Covers travel in JUCE's MemoryBlock text form after "data:image/png;base64,": the byte count, a
// full stop, then one character per six bits from JUCE's own alphabet, bits taken from the lowest
// of each byte up. It is not RFC 4648 Base64, so the page encodes and decodes it itself.

import { sendAction } from "../kit/bridge.js";
import { el, setText, toggleClass } from "./dom.js";

const juceAlphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
const juceIndex = new Map(Array.from(juceAlphabet, (c, i) => [c, i]));

export const coverPrefix = "data:image/png;base64,";
export const coverSize = 128;
/** The editor lists covers of at most 199,999 bytes; the page decodes no more. */
export const maxCoverBytes = 199999;
/** Pictures larger than this are refused before the page even reads them. */
export const maxPictureFileBytes = 20 * 1024 * 1024;
/** The editor refuses cover texts longer than this. */
export const maxCoverText = 3000000;
export const maxNameLength = 80;

/** JUCE's MemoryBlock::toBase64Encoding of the bytes. */
export function toJuceBase64(bytes) {
  const size = bytes.length;
  const chars = Math.floor((size * 8 + 5) / 6);
  let out = `${size}.`;
  for (let i = 0; i < chars; ++i) {
    let value = 0;
    for (let b = 0; b < 6; ++b) {
      const bit = i * 6 + b;
      const byte = bit >> 3;
      if (byte < size) value |= ((bytes[byte] >> (bit & 7)) & 1) << b;
    }
    out += juceAlphabet[value];
  }
  return out;
}

/** JUCE's MemoryBlock::fromBase64Encoding: the bytes, or null when the text has no byte count or
    asks for more than `limit` bytes. Characters outside the alphabet are skipped, as JUCE does. */
export function fromJuceBase64(text, limit = maxCoverBytes) {
  if (typeof text !== "string") return null;
  const dot = text.indexOf(".");
  if (dot < 0) return null;
  const head = text.slice(0, dot).trim();
  const size = /^\d+$/.test(head) ? Number(head) : NaN;
  if (!Number.isSafeInteger(size) || size > limit) return null;
  const bytes = new Uint8Array(size);
  let pos = 0;
  for (let i = dot + 1; i < text.length && pos < size * 8; ++i) {
    const value = juceIndex.get(text[i]);
    if (value === undefined) continue;
    for (let b = 0; b < 6; ++b, ++pos) {
      const byte = pos >> 3;
      if (byte >= size) break;
      if ((value >> b) & 1) bytes[byte] |= 1 << (pos & 7);
    }
  }
  return bytes;
}

/** Trims a name and says what is wrong with it, if anything. */
export function checkPresetName(raw) {
  const name = String(raw ?? "").trim();
  if (!name) return { name, error: "Give the preset a name." };
  // Counted in characters as the editor counts them (an emoji is one), not in UTF-16 units.
  if (Array.from(name).length > maxNameLength) return { name, error: `Names can be at most ${maxNameLength} characters.` };
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(name)) return { name, error: "Names cannot hold line breaks or tabs." };
  return { name, error: "" };
}

/** Reads a picture file, crops it to a centred square and scales it to the cover size; resolves
    with the data URL the editor takes, or rejects with a sentence for the user. */
export async function coverFromFile(file) {
  if (!file) throw new Error("Choose a picture.");
  if (file.type && !file.type.startsWith("image/")) throw new Error("That file is not a picture.");
  if (file.size > maxPictureFileBytes) throw new Error("That picture is too large (at most 20 MB).");
  let bitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error("That file is not a picture the page can read.");
  }
  const side = Math.min(bitmap.width, bitmap.height);
  if (!side) throw new Error("That picture is empty.");
  const canvas = document.createElement("canvas");
  canvas.width = coverSize;
  canvas.height = coverSize;
  const g = canvas.getContext("2d");
  g.imageSmoothingQuality = "high";
  g.drawImage(bitmap, (bitmap.width - side) / 2, (bitmap.height - side) / 2, side, side, 0, 0, coverSize, coverSize);
  if (bitmap.close) bitmap.close();
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("The cover could not be made.");
  const data = coverPrefix + toJuceBase64(new Uint8Array(await blob.arrayBuffer()));
  if (data.length > maxCoverText) throw new Error("That picture is too large.");
  return data;
}

/** Object URLs of decoded covers, by the cover text, so a repeated push decodes nothing. */
const coverUrls = new Map();

export function coverUrl(cover) {
  if (typeof cover !== "string" || !cover.startsWith(coverPrefix)) return null;
  if (coverUrls.has(cover)) return coverUrls.get(cover);
  const bytes = fromJuceBase64(cover.slice(coverPrefix.length));
  const url = bytes && bytes.length ? URL.createObjectURL(new Blob([bytes], { type: "image/png" })) : null;
  coverUrls.set(cover, url);
  return url;
}

function forgetCoversExcept(keep) {
  for (const [cover, url] of coverUrls) {
    if (keep.has(cover)) continue;
    if (url) URL.revokeObjectURL(url);
    coverUrls.delete(cover);
  }
}

/** The initials shown where a preset has no cover. */
export function initialsOf(name) {
  const words = String(name || "").trim().split(/\s+/).filter(Boolean);
  const letters = words.slice(0, 2).map((w) => Array.from(w)[0]).join("");
  return letters.toUpperCase() || "?";
}

/** Entries of the pushed list that can be shown: an id of the user family and a display name. */
export function userPresetEntries(list) {
  if (!Array.isArray(list)) return [];
  return list.filter((e) => e && typeof e === "object" && typeof e.id === "string" && e.id.startsWith("user."))
    .map((e) => ({ id: e.id, display: typeof e.display === "string" && e.display.trim() ? e.display : "Untitled", cover: e.cover }));
}

//==============================================================================
/** The "Your presets" list with its save form. `load(id, display)` runs a load with the overlay. */
export class UserPresetsPanel {
  constructor(root, store, load) {
    this.root = root;
    this.store = store;
    this.load = load;
    this.rows = new Map();
    this.signature = null;
    this.pending = null; // { where: "save" | id, before, pushes, at }

    this.nameInput = el("input.user-presets__name", { id: "user-preset-name",
      type: "text", placeholder: "Name this sound", spellcheck: "false", autocomplete: "off",
      "aria-label": "Name of the new preset",
    });
    this.saveButton = el("button.button.button--accent", { id: "user-preset-save", type: "submit" }, "Save current sound");
    this.saveStatus = el("p.user-presets__status", { role: "status", "aria-live": "polite" });
    this.form = el("form.user-presets__save", { "data-hint": "Save the rack as it sounds now as one of your presets" },
      this.nameInput, this.saveButton);
    this.form.addEventListener("submit", (e) => { e.preventDefault(); this.save(); });
    this.refreshButton = el("button.button.button--quiet", { id: "user-preset-refresh",
      type: "button", "data-hint": "Read your presets folder again", onclick: () => this.act(null, "refreshUserPresets", {}),
    }, "Refresh");
    this.list = el("ul.user-presets__list", { id: "user-presets", "aria-label": "Your presets" });
    this.empty = el("p.user-presets__empty", { text: "No presets of your own yet. Save the current sound to start your collection." });
    this.fileInput = el("input", { type: "file", accept: "image/*", hidden: true, tabindex: "-1" });
    this.fileInput.addEventListener("change", () => this.takeCoverFile());

    root.append(this.form, this.saveStatus,
      el("div.user-presets__head", {}, el("h3.user-presets__title", { text: "Your presets" }), this.refreshButton),
      this.list, this.empty, this.fileInput);
    store.subscribe((state) => this.render(state));
  }

  //============================================================================
  save() {
    const { name, error } = checkPresetName(this.nameInput.value);
    if (error) {
      this.showStatus("save", error, true);
      this.nameInput.focus();
      return;
    }
    this.act("save", "saveUserPreset", { name });
  }

  /** Sends an action and waits for the editor's status that answers it. */
  act(where, action, payload) {
    this.pending = where === null ? null : { where, before: this.store.state.savePresetStatus, pushes: this.store.pushes, at: performance.now() };
    if (where !== null) this.showStatus(where, "", false);
    sendAction(action, payload);
  }

  showStatus(where, text, refused) {
    for (const row of this.rows.values()) setText(row.status, "");
    const target = where === "save" || !this.rows.has(where) ? this.saveStatus : this.rows.get(where).status;
    if (where !== "save") setText(this.saveStatus, "");
    setText(target, text);
    toggleClass(target, "is-error", refused || /^Could not/.test(text));
  }

  chooseCover(id) {
    this.coverFor = id;
    this.fileInput.value = "";
    this.fileInput.click();
  }

  async takeCoverFile() {
    const id = this.coverFor;
    const file = this.fileInput.files && this.fileInput.files[0];
    if (!id || !file) return;
    try {
      const data = await coverFromFile(file);
      this.act(id, "setUserPresetIcon", { id, data });
    } catch (error) {
      this.showStatus(id, error.message, true);
    }
  }

  startRename(id) {
    const row = this.rows.get(id);
    if (!row) return;
    row.node.classList.add("is-renaming");
    row.renameInput.value = row.entry.display;
    row.renameInput.hidden = false;
    row.name.hidden = true;
    row.renameInput.focus();
    row.renameInput.select();
  }

  finishRename(id, commit) {
    const row = this.rows.get(id);
    if (!row || row.renameInput.hidden) return;
    row.renameInput.hidden = true;
    row.name.hidden = false;
    row.node.classList.remove("is-renaming");
    if (!commit) return;
    const { name, error } = checkPresetName(row.renameInput.value);
    if (error) return this.showStatus(id, error, true);
    if (name === row.entry.display) return;
    this.act(id, "renameUserPreset", { id, name });
  }

  askDelete(id) {
    const row = this.rows.get(id);
    if (!row) return;
    if (row.deleteButton.dataset.confirm === "true") {
      delete row.deleteButton.dataset.confirm;
      setText(row.deleteButton, "Delete");
      this.act(id, "deleteUserPreset", { id });
      return;
    }
    row.deleteButton.dataset.confirm = "true";
    setText(row.deleteButton, "Move to Trash?");
    row.deleteButton.focus();
  }

  //============================================================================
  makeRow(entry) {
    const row = { entry };
    row.cover = el("span.user-preset__cover", { "aria-hidden": "true" });
    row.name = el("button.user-preset__name", { type: "button", "data-hint": "Load this preset", onclick: () => this.load(row.entry.id, row.entry.display) });
    row.renameInput = el("input.user-preset__rename", { type: "text", hidden: true, "aria-label": "New name", spellcheck: "false" });
    row.renameInput.addEventListener("keydown", (e) => {
      if (e.key === "Enter") { e.preventDefault(); this.finishRename(row.entry.id, true); }
      if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); this.finishRename(row.entry.id, false); }
    });
    row.renameInput.addEventListener("blur", () => this.finishRename(row.entry.id, true));
    row.deleteButton = el("button.user-preset__action.user-preset__action--danger", { type: "button", onclick: () => this.askDelete(row.entry.id) }, "Delete");
    row.deleteButton.addEventListener("blur", () => {
      if (row.deleteButton.dataset.confirm === "true") { delete row.deleteButton.dataset.confirm; setText(row.deleteButton, "Delete"); }
    });
    row.status = el("span.user-preset__status", { role: "status", "aria-live": "polite" });
    row.node = el("li.user-preset", { dataset: { id: entry.id } },
      row.cover,
      el("div.user-preset__main", {}, row.name, row.renameInput, row.status),
      el("div.user-preset__actions", {},
        el("button.user-preset__action", { type: "button", onclick: () => this.startRename(row.entry.id) }, "Rename"),
        el("button.user-preset__action", { type: "button", onclick: () => this.chooseCover(row.entry.id) }, "Cover"),
        row.deleteButton));
    return row;
  }

  updateRow(row, entry) {
    row.entry = entry;
    setText(row.name, entry.display);
    row.name.title = entry.display;
    row.name.setAttribute("aria-label", `Load ${entry.display}`);
    for (const button of row.node.querySelectorAll(".user-preset__action")) {
      const what = button === row.deleteButton ? (button.dataset.confirm === "true" ? null : "Delete") : button.textContent;
      if (what) button.setAttribute("aria-label", `${what} ${entry.display}`);
    }
    const url = coverUrl(entry.cover);
    if (row.coverUrl !== url) {
      row.coverUrl = url;
      row.cover.replaceChildren(url ? el("img.user-preset__image", { src: url, alt: "" }) : el("span.user-preset__initials", { text: initialsOf(entry.display) }));
      toggleClass(row.node, "has-cover", !!url);
    }
  }

  render(state) {
    const entries = userPresetEntries(state.userPresets);
    const signature = JSON.stringify(entries);
    if (signature !== this.signature) {
      this.signature = signature;
      const wanted = new Set(entries.map((e) => e.id));
      for (const [id, row] of this.rows) if (!wanted.has(id)) row.node.remove(), this.rows.delete(id);
      entries.forEach((entry, index) => {
        let row = this.rows.get(entry.id);
        if (!row) this.rows.set(entry.id, (row = this.makeRow(entry)));
        this.updateRow(row, entry);
        if (this.list.children[index] !== row.node) this.list.insertBefore(row.node, this.list.children[index] || null);
      });
      forgetCoversExcept(new Set(entries.map((e) => e.cover)));
      this.empty.hidden = entries.length > 0;
    }
    for (const row of this.rows.values()) toggleClass(row.node, "is-current", row.entry.id === state.presetId);

    // The editor's answer: its status text once it changed, or once the editor has surely had the
    // action (two pushes later) when the answer repeats the text before it.
    const pending = this.pending;
    const status = typeof state.savePresetStatus === "string" ? state.savePresetStatus : "";
    if (pending && status && (status !== pending.before || (this.store.pushes - pending.pushes >= 2 && performance.now() - pending.at > 250))) {
      this.pending = null;
      this.showStatus(pending.where, status, false);
      if (pending.where === "save" && /^Saved /.test(status)) this.nameInput.value = "";
    }
  }
}
