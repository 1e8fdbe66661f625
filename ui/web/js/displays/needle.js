// The tuner's needle on a canvas of its own, between the dial's scale and its figures. It glides
// a third of the way to its reading in every frame, so it moves in many frames between two state
// pushes: drawn from a worker (the canvas handed over to it), those frames go to the screen
// without the page's main thread, which then draws the tuner only when its figures change. Where
// the page cannot hand a canvas over, the same needle is drawn on the page itself.
// This module is loaded by the page and by the worker: it touches no page object at load.

/** The dial's reach either side of in tune, in cents, and the needle's angle for a reading: the
    tuner's scale is drawn with the same. */
export const centsRange = 50;
export const angleOf = (cents) => -Math.PI / 2 + (cents / centsRange) * (Math.PI / 3);
const glide = 0.35;
// In low-CPU mode the needle moves at most as often as the displays draw then.
const lowCpuIntervalMs = 200;

const nextFrame = (fn) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(fn) : setTimeout(fn, 16));

/** Draws the needle and glides it. `take(want)` gives the latest reading and look:
    { width, height, ratio, cx, cy, r, cents, tracking, colour, calm, lowCpu } (sizes in CSS
    pixels of the dial, the backing store is width x height times ratio). */
export class NeedleDial {
  constructor(canvas) {
    this.canvas = canvas;
    this.ctx = canvas.getContext("2d");
    this.want = null;
    this.at = 0;
    this.waiting = false;
    this.lastDraw = -Infinity;
  }

  take(want) {
    this.want = want;
    const pw = Math.round(want.width * want.ratio), ph = Math.round(want.height * want.ratio);
    if (this.canvas.width !== pw || this.canvas.height !== ph) {
      this.canvas.width = pw;
      this.canvas.height = ph;
    }
    this.schedule();
  }

  schedule() {
    if (this.waiting || this.stopped) return;
    this.waiting = true;
    const wait = this.want.lowCpu ? this.lastDraw + lowCpuIntervalMs - performance.now() : 0;
    if (wait > 0) setTimeout(() => nextFrame(() => this.step()), wait);
    else nextFrame(() => this.step());
  }

  step() {
    this.waiting = false;
    if (this.stopped) return;
    const w = this.want;
    const target = Math.min(centsRange, Math.max(-centsRange, w.cents));
    this.at = w.calm ? target : this.at + (target - this.at) * glide;
    if (Math.abs(this.at - target) < 0.2) this.at = target;
    this.lastDraw = performance.now();
    this.draw();
    if (this.at !== target) this.schedule();
  }

  draw() {
    const w = this.want, ctx = this.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (!w.tracking) return;
    ctx.setTransform(w.ratio, 0, 0, w.ratio, 0, 0);
    const { cx, cy, r } = w;
    const a = angleOf(this.at);
    ctx.lineCap = "round";
    ctx.strokeStyle = w.colour;
    ctx.lineWidth = 2.5;
    ctx.beginPath();
    ctx.moveTo(cx + Math.cos(a) * 18, cy + Math.sin(a) * 18);
    ctx.lineTo(cx + Math.cos(a) * (r - 2), cy + Math.sin(a) * (r - 2));
    ctx.stroke();
    ctx.fillStyle = w.colour;
    ctx.beginPath(); ctx.arc(cx, cy, 4, 0, 2 * Math.PI); ctx.fill();
  }

  /** The canvas's pixels, for the tests. */
  read() {
    const { width, height } = this.canvas;
    return { width, height, data: this.ctx.getImageData(0, 0, width, height).data };
  }

  stop() {
    this.stopped = true;
  }
}

/** The page's side of the needle: hands the canvas to a worker where it can, else draws it here. */
export class Needle {
  constructor(canvas) {
    this.canvas = canvas;
    this.worker = null;
    this.dial = null;
    this.want = null;
    this.reads = new Map();
    this.readId = 0;
    if (typeof Worker === "function" && typeof canvas.transferControlToOffscreen === "function") {
      let worker = null;
      try {
        worker = new Worker(new URL("./needleWorker.js", import.meta.url), { type: "module" });
        worker.onerror = (event) => {
          console.error(event.message || "the needle's worker failed");
          this.drawHere();
        };
        const offscreen = canvas.transferControlToOffscreen();
        worker.postMessage({ canvas: offscreen }, [offscreen]);
        worker.onmessage = (event) => {
          const { read, ...pixels } = event.data || {};
          const done = this.reads.get(read);
          this.reads.delete(read);
          if (done) done(pixels);
        };
        this.worker = worker;
      } catch (error) {
        if (worker) worker.terminate();
        console.error(error);
      }
    }
    if (!this.worker) this.dial = new NeedleDial(canvas);
  }

  take(want) {
    this.want = want;
    if (this.worker) this.worker.postMessage({ want });
    else this.dial.take(want);
  }

  /** A worker that could not be loaded (or failed) leaves the canvas it was handed blank, and a
      handed-over canvas cannot be taken back: a fresh one takes its place, drawn on the page. */
  drawHere() {
    if (!this.worker) return;
    this.worker.terminate();
    this.worker = null;
    const fresh = this.canvas.cloneNode(false);
    this.canvas.replaceWith(fresh);
    this.canvas = fresh;
    this.dial = new NeedleDial(fresh);
    if (this.want) this.dial.take(this.want);
    for (const done of this.reads.values()) done(this.dial.read());
    this.reads.clear();
  }

  /** The needle's pixels as { width, height, data }. */
  read() {
    if (!this.worker) return Promise.resolve(this.dial.read());
    const id = ++this.readId;
    return new Promise((resolve) => {
      this.reads.set(id, resolve);
      this.worker.postMessage({ read: id });
    });
  }

  destroy() {
    if (this.worker) this.worker.terminate();
    else this.dial.stop();
  }
}
