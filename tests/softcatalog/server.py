"""Local server of the software catalogue tests.

  /installer.exe   the bytes of --installer
  /slow/<name>     the same bytes in small pieces with pauses (a long download)
  /missing.exe     404
  /log             JSON list of "METHOD path" asked for so far (without query)
  /office/index.html  a page whose setSoftState writes each report to the
                   console and the title (not logged)
"""
import json
import os
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

PAGE = b"""<html><head><title>software</title></head><body><h1>software</h1>
<script>
function setSoftState(id, state, progress) {
  console.log("soft " + id + " " + state + " " + progress);
  document.title = "soft " + id + " " + state + " " + progress;
}
</script></body></html>"""

_log = []
_lock = threading.Lock()


class Handler(testserver.Handler):
    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        if self.handle_shutdown():
            return
        path = urllib.parse.urlsplit(self.path).path
        if path == "/log":
            with _lock:
                body = json.dumps(_log).encode()
            self.reply(200, body, "application/json")
            return
        if path == "/office/index.html":
            self.reply(200, PAGE, "text/html; charset=utf-8")
            return
        with _lock:
            _log.append(self.command + " " + path)
        if path == "/installer.exe":
            with open(self.server.args.installer, "rb") as f:
                self.reply(200, f.read(), "application/octet-stream")
        elif path.startswith("/slow/"):
            with open(self.server.args.installer, "rb") as f:
                self.reply_paced(f.read(), 3.0)
        else:
            self.reply(404, b"not found", "text/plain")


if __name__ == "__main__":
    testserver.serve(Handler, [("--installer", {"default": ""})])
