// Small pop-up menus of the hosted rack and the plug-in face. A menu is drawn into the page's
// root, above every panel, and marked as a page overlay (data-overlay="menu"), so that the face
// code reports it to the editor when it lies over a plug-in's own editor. It closes on a choice,
// Escape, a press anywhere else, and a press on a plug-in's editor (which the page hears only
// as the "kiv:face-press" event).

import { el } from "./dom.js";

let openMenu = null;

export function closeMenus() {
  if (openMenu) openMenu.close();
}

window.addEventListener("kiv:face-press", closeMenus);

export class PopupMenu {
  /** items: () => [{ label, run, disabled, danger, hint }] or "-" for a rule. */
  constructor(button, items, label) {
    this.button = button;
    this.items = items;
    this.node = null;
    button.setAttribute("aria-haspopup", "menu");
    button.setAttribute("aria-expanded", "false");
    button.addEventListener("click", (e) => {
      e.stopPropagation();
      if (this.node) this.close();
      else this.open();
    });
    button.addEventListener("keydown", (e) => {
      if (e.key === "ArrowDown" && !this.node) { e.preventDefault(); this.open(); }
    });
    this.label = label;
  }

  open() {
    closeMenus();
    const root = this.button.closest(".app") || document.body;
    const list = el("div.popup-menu", { role: "menu", "aria-label": this.label, "data-overlay": "menu" });
    for (const item of this.items()) {
      if (item === "-") { list.append(el("div.popup-menu__rule", { role: "separator" })); continue; }
      const entry = el(`button.popup-menu__item${item.danger ? ".popup-menu__item--danger" : ""}`, {
        type: "button", role: "menuitem", disabled: item.disabled, "data-hint": item.hint,
        onclick: (e) => { e.stopPropagation(); this.close(); item.run(); },
      }, item.label);
      list.append(entry);
    }
    list.addEventListener("keydown", (e) => this.key(e));
    root.append(list);
    this.node = list;
    this.place(root);
    this.button.setAttribute("aria-expanded", "true");
    openMenu = this;
    window.dispatchEvent(new Event("kiv:overlays"));
    this.outside = (e) => { if (!list.contains(e.target) && e.target !== this.button) this.close(); };
    document.addEventListener("pointerdown", this.outside, true);
    const first = list.querySelector("button:not([disabled])");
    if (first) first.focus();
  }

  /** Under the button, kept inside the page; in page coordinates (the page is drawn scaled). */
  place(root) {
    const scale = Number(root.dataset.scale) || 1;
    const rootBox = root.getBoundingClientRect();
    const box = this.button.getBoundingClientRect();
    const width = this.node.offsetWidth, height = this.node.offsetHeight;
    let left = (box.right - rootBox.left) / scale - width;
    let top = (box.bottom - rootBox.top) / scale + 4;
    const pageW = root.offsetWidth, pageH = root.offsetHeight;
    left = Math.max(8, Math.min(left, pageW - width - 8));
    if (top + height > pageH - 8) top = Math.max(8, (box.top - rootBox.top) / scale - height - 4);
    this.node.style.left = `${left}px`;
    this.node.style.top = `${top}px`;
  }

  key(e) {
    const items = Array.from(this.node.querySelectorAll("button:not([disabled])"));
    const at = items.indexOf(document.activeElement);
    if (e.key === "Escape") { e.preventDefault(); this.close(); this.button.focus(); }
    else if (e.key === "ArrowDown") { e.preventDefault(); items[(at + 1) % items.length]?.focus(); }
    else if (e.key === "ArrowUp") { e.preventDefault(); items[(at - 1 + items.length) % items.length]?.focus(); }
    else if (e.key === "Tab") this.close();
  }

  close() {
    if (!this.node) return;
    this.node.remove();
    this.node = null;
    document.removeEventListener("pointerdown", this.outside, true);
    this.button.setAttribute("aria-expanded", "false");
    if (openMenu === this) openMenu = null;
    window.dispatchEvent(new Event("kiv:overlays"));
  }
}
