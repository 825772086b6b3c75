"""Local statistics host of the client information tests.

  /?60755=<key>   answers the bytes of --answer-file as they are at the time
                  of the request (the test rewrites it per case)
                  (after --stall seconds when given)
  /log            JSON list of the request paths so far
"""
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

_log = []
_lock = threading.Lock()


class Handler(testserver.Handler):
    def do_GET(self):
        if self.handle_shutdown():
            return
        if self.path == "/log":
            with _lock:
                self.reply(200, json.dumps(_log).encode())
            return
        with _lock:
            _log.append(self.path)
        if self.server.args.stall > 0:
            time.sleep(self.server.args.stall)
        try:
            with open(self.server.args.answer_file, "rb") as f:
                body = f.read()
        except OSError:
            body = b""
        self.reply(200, body)


if __name__ == "__main__":
    testserver.serve(Handler, [("--answer-file", {"required": True}),
                               ("--stall", {"type": float, "default": 0})])
