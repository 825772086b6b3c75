"""Pages and the statistics host's time answer for the script bridge tests.

  /office/index.html, /a.html, /a.html?x=1, /A.html   small pages
  /?60755=<key>                                       {"millisecond": "1700000000123"}
  /slow.exe                                           a large file sent a little at a time
  /__requests                                         the paths asked for so far (a JSON list)
"""
import json
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

PAGE = ("<html><head><title>%s</title></head><body><h1>%s</h1>"
        "<script>function setSoftState(id, state, progress) { }</script></body></html>")
REQUESTS = []
LOCK = threading.Lock()


class Handler(testserver.Handler):
    def send_body(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.handle_shutdown():
            return
        path = self.path
        if path == "/__requests":
            with LOCK:
                body = json.dumps(REQUESTS).encode()
            self.send_body(body, "application/json")
            return
        with LOCK:
            REQUESTS.append(path)
        if path.startswith("/?60755="):
            self.send_body(json.dumps({"millisecond": "1700000000123"}).encode(), "application/json")
            return
        if path.startswith("/slow.exe"):
            self.send_slowly()
            return
        name = path.split("?")[0].strip("/") or "index"
        self.send_body((PAGE % (name, name)).encode("utf-8"), "text/html; charset=utf-8")


if __name__ == "__main__":
    testserver.serve(Handler)
