// Stand-ins for the services the assistant talks to, for the assistant page's browser tests; all
// listen on 127.0.0.1 only. The model runtime and text-to-speech stand-ins are the ones the C++
// tests use (tests/ai, tests/speech), started as programs; the report server is small enough to
// live here. Not a test file itself.

import { spawn } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { until } from "../support/browser.mjs";

const testsDir = dirname(dirname(fileURLToPath(import.meta.url)));
// The system's own interpreter: a user-level shim in front of it can take seconds to start.
const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

/** The model runtime stand-in, scripted through a JSON file it reads on every request. */
export async function startModelRuntime(folder, config) {
  const configFile = join(folder, "runtime.json");
  const requestsFile = join(folder, "runtime-requests.jsonl");
  const portFile = join(folder, "runtime.port");
  const write = (cfg) => writeFileSync(configFile, JSON.stringify({ ...cfg, requests: requestsFile }));
  write(config);
  const child = spawn(python, [join(testsDir, "ai", "model_runtime_standin.py"), "serve", "--config", configFile, "--port-file", portFile],
    { stdio: ["ignore", "ignore", "inherit"] });
  const port = await until("the model runtime stand-in to listen", () =>
    existsSync(portFile) ? Number(readFileSync(portFile, "utf8")) : 0, 15000);
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    configure: write,
    requests: () => existsSync(requestsFile)
      ? readFileSync(requestsFile, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)) : [],
    stop: () => child.kill(),
  };
}

/** The text-to-speech stand-in: speaks with espeak-ng, keeps every request in requests.jsonl. */
export async function startTextToSpeech(folder, apiKey) {
  const child = spawn(python, [join(testsDir, "speech", "tts_standin.py"), folder, apiKey], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  createInterface({ input: child.stdout }).on("line", (line) => lines.push(line));
  const port = await until("the text-to-speech stand-in to listen", () => (lines.length ? Number(lines[0]) : 0), 15000);
  const requestsFile = join(folder, "requests.jsonl");
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    requests: () => existsSync(requestsFile)
      ? readFileSync(requestsFile, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)) : [],
    stop: () => child.kill(),
  };
}

/** A report server: keeps every POST to /bug-report and answers with the next reference;
    `scripted` maps other paths to the answer they get (status 200). */
export async function startReportServer(scripted = {}) {
  const reports = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on("data", (c) => chunks.push(c));
    request.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      reports.push({ method: request.method, path: request.url, type: request.headers["content-type"], text });
      let body;
      try { body = JSON.parse(text); } catch { body = null; }
      if (request.url in scripted) {
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify(scripted[request.url]));
        return;
      }
      const ok = request.method === "POST" && request.url === "/bug-report" && body !== null;
      response.writeHead(ok ? 200 : 400, { "Content-Type": "application/json" });
      response.end(JSON.stringify(ok ? { ok: true, id: `KZ-${reports.length}` } : { ok: false, error_description: "bad report" }));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    reports,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}
