#!/usr/bin/env python3
"""Stand-in for the local model runtime, for tests only; listens on 127.0.0.1 and nowhere else.

  serve --config CFG [--port-file FILE]
      Serves /api/version, /api/tags, /api/pull, /api/chat, /v1/chat/completions and the
      archive bytes at /runtime.tgz. The port comes from OLLAMA_HOST (as the runtime's own
      "serve" takes it) or is chosen freely and written to FILE. CFG is a JSON file read on
      every request, so a test can change the behaviour while the server runs.
  archive OUT KIND CFG
      Writes a runtime archive whose "ollama" script starts this stand-in with CFG on "serve".
      KIND: good, dotdot, pax-dotdot, absolute, link-out, exe-link, no-exe.
"""
import io
import json
import os
import sys
import tarfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TAG = "qwen3:4b-instruct-2507-q4_K_M"
pulled = set()
lock = threading.Lock()
# Which answer of "chat_steps" comes next; starts again whenever the config file is rewritten.
chat_turn = {"stamp": None, "next": 0}


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    config_path = ""

    def log_message(self, *args):
        pass

    def record(self, cfg, body=b""):
        path = cfg.get("requests")
        if path:
            with lock, open(path, "a", encoding="utf-8") as f:
                f.write(json.dumps({"method": self.command, "path": self.path,
                                    "body": body.decode("utf-8", "replace"),
                                    "models_dir": os.environ.get("OLLAMA_MODELS", "")}) + "\n")

    def reply(self, code, payload):
        data = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        cfg = load(self.config_path)
        self.record(cfg)
        if self.path == "/api/version":
            version = cfg.get("version", "0.40.3")
            self.reply(200, {"version": version} if version is not None else {"status": "fine"})
        elif self.path == "/api/tags":
            with lock:
                names = list(cfg.get("models", [])) + sorted(pulled)
            self.reply(200, {"models": [{"name": n} for n in names]})
        elif self.path == "/runtime.tgz":
            self.send_archive(cfg)
        else:
            self.reply(404, {"error": "not found"})

    def send_archive(self, cfg):
        with open(cfg["archive"], "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        stall = cfg.get("archive_stall", False)
        self.send_header("Content-Length", str(100 << 20 if stall else len(data)))
        self.end_headers()
        self.wfile.write(data)
        if stall:
            self.trickle(b"\0" * 16384)

    def trickle(self, piece):
        # A transfer that never finishes but notices when its reader has gone.
        end = time.time() + 60
        try:
            while time.time() < end:
                self.wfile.write(piece)
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:
            pass

    def do_POST(self):
        cfg = load(self.config_path)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        self.record(cfg, body)
        if self.path == "/api/pull":
            self.send_response(200)
            self.send_header("Content-Type", "application/x-ndjson")
            self.end_headers()
            delay = cfg.get("pull_line_delay_ms", 0) / 1000.0
            try:
                for line in cfg.get("pull_lines", []):
                    self.wfile.write(line.encode("utf-8") + b"\n")
                    self.wfile.flush()
                    if delay:
                        time.sleep(delay)
            except OSError:
                return
            if cfg.get("pull_stall", False):
                self.trickle(b'{"status":"pulling manifest"}\n')
                return
            if cfg.get("pull_adds_model", True) and any('"success"' in l for l in cfg.get("pull_lines", [])):
                with lock:
                    pulled.add(TAG)
        elif self.path == "/v1/chat/completions":
            time.sleep(cfg.get("chat_delay_ms", 0) / 1000.0)
            if "chat_raw" in cfg:
                self.reply(cfg.get("chat_status", 200), cfg["chat_raw"].encode("utf-8"))
            else:
                self.reply(cfg.get("chat_status", 200),
                           {"choices": [{"message": {"role": "assistant", "content": cfg.get("chat_content", "")}}]})
        elif self.path == "/api/chat":
            if "chat_steps" in cfg:
                self.chat_step(cfg)
            else:
                self.reply(200, {"message": {"role": "assistant", "content": cfg.get("chat_content", "")}, "done": True})
        else:
            self.reply(404, {"error": "not found"})


    def chat_step(self, cfg):
        """Answers with the next entry of "chat_steps" (the last one repeats). An entry may give
        "delay_ms", "status", "location", and one of: "message" (the assistant message), "body"
        (the whole answer), "raw" (text), "huge" (an answer of that many bytes) or "trickle"
        (headers, then a body that never ends)."""
        st = os.stat(self.config_path)
        with lock:
            stamp = (st.st_mtime_ns, st.st_size)
            if chat_turn["stamp"] != stamp:
                chat_turn.update(stamp=stamp, next=0)
            steps = cfg["chat_steps"]
            step = steps[min(chat_turn["next"], len(steps) - 1)] if steps else {}
            chat_turn["next"] += 1
        time.sleep(step.get("delay_ms", 0) / 1000.0)
        status = step.get("status", 200)
        if step.get("trickle"):
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "4096")
            self.end_headers()
            self.trickle(b" ")
            return
        if "huge" in step:
            payload = ('{"message":{"role":"assistant","content":"' + "a" * step["huge"] + '"}}').encode()
        elif "raw" in step:
            payload = step["raw"].encode("utf-8")
        elif "body" in step:
            payload = step["body"]
        else:
            payload = {"model": TAG, "message": step.get("message", {"role": "assistant", "content": ""}), "done": True}
        data = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
        try:
            self.send_response(status)
            if "location" in step:
                self.send_header("Location", step["location"])
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except OSError:
            pass


def serve(args):
    config = args[args.index("--config") + 1]
    port_file = args[args.index("--port-file") + 1] if "--port-file" in args else None
    host = os.environ.get("OLLAMA_HOST", "")
    port = int(host.rsplit(":", 1)[1]) if host.startswith("127.0.0.1:") else 0
    Handler.config_path = config
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    if port_file:
        tmp = port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(server.server_address[1]))
        os.replace(tmp, port_file)
    server.serve_forever()


def add(tar, name, data=b"", mode=0o755, kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    tar.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def archive(out, kind, config):
    script = ("#!/bin/sh\nif [ \"$1\" = serve ]; then exec '%s' '%s' serve --config '%s'; fi\nexit 2\n"
              % (sys.executable, os.path.abspath(__file__), config)).encode()
    # Names past 100 bytes travel in extra records: GNU ones here, pax ones for "pax-dotdot".
    fmt = tarfile.PAX_FORMAT if kind == "pax-dotdot" else tarfile.GNU_FORMAT
    with tarfile.open(out, "w:gz", format=fmt) as tar:
        add(tar, "lib", kind=tarfile.DIRTYPE)
        add(tar, "lib/" + "long" * 40 + ".txt", b"long name", 0o644)
        add(tar, "lib/libstandin.so.1", b"not a library", 0o644)
        add(tar, "lib/libstandin.so", kind=tarfile.SYMTYPE, link="libstandin.so.1")
        if kind == "dotdot":
            add(tar, "../escaped", b"outside", 0o644)
        elif kind == "pax-dotdot":
            add(tar, "../" + "far" * 40, b"outside", 0o644)
        elif kind == "absolute":
            add(tar, os.path.join(os.path.dirname(out), "escaped"), b"outside", 0o644)
        elif kind == "link-out":
            add(tar, "up", kind=tarfile.SYMTYPE, link="..")
            add(tar, "up/escaped", b"outside", 0o644)
        if kind == "exe-link":
            add(tar, "ollama", kind=tarfile.SYMTYPE, link="/bin/sh")
        elif kind != "no-exe":
            add(tar, "ollama", script)


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2:])
    elif sys.argv[1] == "archive":
        archive(sys.argv[2], sys.argv[3], sys.argv[4])
