#!/usr/bin/env python3
"""A stand-in for the text-to-speech service, for the speech tests. Listens on 127.0.0.1 only.

POST /v1/text-to-speech/<voice>/stream?output_format=pcm_24000 with the "xi-api-key",
"Content-Type: application/json" and "Accept: audio/pcm" headers and a JSON body {"text", "model_id"}
answers with the text spoken by espeak-ng as s16le mono 24 kHz PCM, which it also keeps in
<folder>/last.pcm. Every request is appended to <folder>/requests.jsonl.

POST /control with {"steps": [...]} replaces the queue of what the next requests get, one step each:
  {"status": N}        answer N with a short JSON body
  {"body_bytes": N}    answer 200 with N bytes of PCM
  {"redirect": true}   answer 302 to another path of this server
  {"drop": true}       promise a body, send part of it, close the connection
  {"stall": true}      read the request and send nothing until the server stops
An empty queue answers with speech.

Usage: tts_standin.py <folder> <api key>; prints its port once it listens.
"""
import http.server
import json
import os
import re
import subprocess
import sys
import threading
import time

folder, api_key = sys.argv[1], sys.argv[2]
steps = []
lock = threading.Lock()
stop = threading.Event()
path_pattern = re.compile(r"^/v1/text-to-speech/([A-Za-z0-9_-]+)/stream\?output_format=pcm_24000$")


def speak(text):
    wav = subprocess.run(["espeak-ng", "--stdout", "--", text], check=True, capture_output=True).stdout
    return subprocess.run(["sox", "-t", "wav", "-", "-t", "raw", "-r", "24000", "-e", "signed-integer", "-b", "16",
                           "-c", "1", "-L", "-"], input=wav, check=True, capture_output=True).stdout


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for key, value in headers:
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        if self.path == "/control":
            with lock:
                steps[:] = json.loads(body)["steps"]
            self.answer(200, b"{}")
            return

        with open(os.path.join(folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items()),
                                  "body": body.decode("utf-8", "replace")}) + "\n")
        with lock:
            step = steps.pop(0) if steps else {}

        if "status" in step:
            self.answer(step["status"], b'{"detail": "scripted"}')
        elif "body_bytes" in step:
            self.answer(200, bytes(range(1, step["body_bytes"] + 1)), "audio/pcm")
        elif step.get("redirect"):
            port = self.server.server_address[1]
            self.answer(302, b"", headers=[("Location", "http://127.0.0.1:%d/elsewhere" % port)])
        elif step.get("drop"):
            self.send_response(200)
            self.send_header("Content-Type", "audio/pcm")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"\0" * 1000)
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        elif step.get("stall"):
            stop.wait(60)
            self.close_connection = True
        else:
            match = path_pattern.match(self.path)
            if self.headers.get("xi-api-key") != api_key:
                self.answer(401, b'{"detail": "invalid key"}')
            elif (match is None or self.headers.get("Content-Type") != "application/json"
                  or self.headers.get("Accept") != "audio/pcm"):
                self.answer(400, b'{"detail": "bad request"}')
            else:
                pcm = speak(json.loads(body)["text"])
                with open(os.path.join(folder, "last.pcm"), "wb") as out:
                    out.write(pcm)
                self.answer(200, pcm, "audio/pcm")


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
