"""Local server of the software catalogue tests.

  /installer.exe   the bytes of --installer
  /slow/<name>     the same bytes in small pieces with pauses (a long download)
  /missing.exe     404
  /redirect?to=U   302 to U
  /log             JSON list of "METHOD path" asked for so far (without query),
                   over either scheme
  /tlsport         port of the https twin (with --tls; self-signed certificate)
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
_tls_port = 0
_installer = ""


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
        if path == "/tlsport":
            self.reply(200, str(_tls_port).encode(), "text/plain")
            return
        with _lock:
            _log.append(self.command + " " + path)
        # The https twin has no arguments of its own; it serves the same file.
        installer = _installer
        if path == "/installer.exe":
            with open(installer, "rb") as f:
                self.reply(200, f.read(), "application/octet-stream")
        elif path.startswith("/slow/"):
            with open(installer, "rb") as f:
                self.reply_paced(f.read(), 3.0)
        elif path == "/redirect":
            target = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("to", [""])[0]
            self.reply(302, b"", "text/plain", [("Location", target)])
        else:
            self.reply(404, b"not found", "text/plain")


def installer_argument():
    if "--installer" in sys.argv:
        at = sys.argv.index("--installer") + 1
        if at < len(sys.argv):
            return sys.argv[at]
    return ""


if __name__ == "__main__":
    _installer = installer_argument()
    if "--tls" in sys.argv:
        _tls_port = testserver.start_tls_twin(Handler)
    testserver.serve(Handler, [("--installer", {"default": ""}), ("--tls", {"action": "store_true"})])
