"""Statistics service stand-in for QbOffice's tests.

POST /count with a multipart form records the form's fields; GET /events
answers the recorded forms as a JSON list. --mode: "ok" answers 200,
"silent" takes the request and never answers, "flaky" answers 503 to the
first --failures requests and 200 afterwards.
"""
import cgi
import json
import os
import sys
import threading
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

EVENTS = []
LOCK = threading.Lock()
COUNT = [0]


class Stats(testserver.Handler):
    def do_GET(self):
        if self.handle_shutdown():
            return
        if self.path == "/events":
            with LOCK:
                body = json.dumps(EVENTS).encode()
            self.reply(200, body)
            return
        self.reply(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        mode = self.server.args.mode
        with LOCK:
            COUNT[0] += 1
            attempt = COUNT[0]
        if mode == "silent":
            time.sleep(120)
            return
        if mode == "flaky" and attempt <= self.server.args.failures:
            self.reply(503)
            return
        ctype, pdict = cgi.parse_header(self.headers.get("Content-Type", ""))
        fields = {}
        if ctype == "multipart/form-data":
            pdict["boundary"] = pdict["boundary"].encode()
            pdict["CONTENT-LENGTH"] = len(data)
            import io
            parsed = cgi.parse_multipart(io.BytesIO(data), pdict)
            for key, values in parsed.items():
                value = values[0]
                fields[key] = value.decode("utf-8", "replace") if isinstance(value, bytes) else value
        with LOCK:
            EVENTS.append(fields)
        self.reply(200, b"ok")


if __name__ == "__main__":
    testserver.serve(Stats, [("--mode", {"default": "ok"}), ("--failures", {"type": int, "default": 0})])
