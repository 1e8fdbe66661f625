// Shared pieces of the browser tests: Debian's Chromium through playwright-core, programs the
// tests start and talk to line by line, and deadline polls (no test ever sleeps a fixed time).

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

/** Polls `probe` (sync or async) until it returns a truthy value, which is returned; throws
    once `timeoutMs` have passed, naming `what` was awaited. */
export async function until(what, probe, timeoutMs = 10000, intervalMs = 10) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() >= deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

/** Starts headless Chromium: Debian's build, never a downloaded one. Root runs without the
    sandbox, which Chromium refuses to use as root. */
export async function launchChromium() {
  const args = [];
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  return chromium.launch({
    executablePath: process.env.ZURI_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args,
    timeout: 30000,
  });
}

/** A program the test talks to: every line it prints is kept, lines go to its input. */
export class LineProgram {
  constructor(path, args = [], env = {}) {
    this.lines = [];
    this.exited = null;
    this.child = spawn(path, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "inherit"] });
    createInterface({ input: this.child.stdout }).on("line", (line) => this.lines.push(line));
    this.child.on("exit", (code, signal) => { this.exited = { code, signal }; });
  }

  /** The first line from index `from` on that matches `pattern` (its match), awaited. */
  async line(pattern, timeoutMs = 10000, from = 0) {
    return until(`a line matching ${pattern}`, () => {
      for (let i = from; i < this.lines.length; ++i) {
        const match = this.lines[i].match(pattern);
        if (match) return match;
      }
      if (this.exited) throw new Error(`program ended (${JSON.stringify(this.exited)}) before ${pattern}`);
      return null;
    }, timeoutMs);
  }

  /** Sends one command line and awaits the first answer line after it that matches `pattern`. */
  async ask(command, pattern, timeoutMs = 10000) {
    const from = this.lines.length;
    this.child.stdin.write(command + "\n");
    return this.line(pattern, timeoutMs, from);
  }

  /** Closes its input (the program's cue to end) and awaits its exit; kills it after the deadline. */
  async stop(timeoutMs = 10000) {
    if (!this.exited) this.child.stdin.end();
    try {
      await until("the program to exit", () => this.exited, timeoutMs);
    } catch (error) {
      this.child.kill("SIGKILL");
      await until("the killed program to exit", () => this.exited, 5000);
      throw error;
    }
    return this.exited;
  }
}

/** The build folder of the program at `path` (the nearest folder above it with a CMakeCache.txt),
    where tests leave files for review; the system's temporary folder when there is none. */
export function buildFolderOf(path) {
  let folder = dirname(resolve(path || "."));
  for (;;) {
    if (existsSync(join(folder, "CMakeCache.txt"))) return folder;
    const parent = dirname(folder);
    if (parent === folder) return tmpdir();
    folder = parent;
  }
}
