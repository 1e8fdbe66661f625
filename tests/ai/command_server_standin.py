#!/usr/bin/env python3
"""A stand-in for the command server, for the assistant tests. Listens on 127.0.0.1 only, at a
free port that it prints once it listens.

Every request except POST /control is appended to <folder>/requests.jsonl as
{"method", "path", "headers": [[name, value], ...], "body"} and answered by the next queued step:
  {"status": N, "json": VALUE}    answer N with VALUE as JSON
  {"status": N, "text": TEXT}     answer N with TEXT as it is
  {"bytes": N}                    answer 200 with N bytes: a JSON object padded with blanks
  {"redirect": true}              answer 302 to another path of this server
  {"drop": true}                  read the request and close the connection without a word
  {"stall": true}                 read the request and send nothing until the server stops
  {"endless": true}               answer 200 with a body that never ends
An empty queue answers 500 {"error": "nothing scripted"}.

POST /control with {"steps": [...]} replaces the queue.

Usage: command_server_standin.py <folder>
"""
import http.server
import json
import os
import sys
import threading
import time

folder = sys.argv[1]
steps = []
lock = threading.Lock()
stop = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for key, value in headers:
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        if self.path == "/control":
            with lock:
                steps[:] = json.loads(body)["steps"]
            self.answer(200, b"{}")
            return

        with lock:
            with open(os.path.join(folder, "requests.jsonl"), "a") as log:
                log.write(json.dumps({"method": self.command, "path": self.path,
                                      "headers": list(self.headers.items()),
                                      "body": body.decode("utf-8", "replace")}) + "\n")
            step = steps.pop(0) if steps else {"status": 500, "json": {"error": "nothing scripted"}}

        if "json" in step:
            self.answer(step.get("status", 200), json.dumps(step["json"]).encode())
        elif "text" in step:
            self.answer(step.get("status", 200), step["text"].encode())
        elif "bytes" in step:
            head = b'{"requests": [{"op": "modify", "target": "brightness", "amount": "+5"}]}'
            self.answer(200, head + b" " * (step["bytes"] - len(head)))
        elif step.get("redirect"):
            port = self.server.server_address[1]
            self.answer(302, b"{}", headers=[("Location", "http://127.0.0.1:%d/elsewhere" % port)])
        elif step.get("drop"):
            self.close_connection = True
        elif step.get("stall"):
            stop.wait(60)
            self.close_connection = True
        elif step.get("endless"):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            try:
                self.wfile.write(b'{"requests": [')
                while not stop.is_set():
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    stop.wait(0.01)
            except OSError:
                pass
            self.close_connection = True

    do_GET = handle_any
    do_POST = handle_any


def follow_parent(parent):
    # A test that dies without stopping the stand-in leaves no server behind.
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


threading.Thread(target=follow_parent, args=(os.getppid(),), daemon=True).start()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
try:
    server.serve_forever()
finally:
    stop.set()
