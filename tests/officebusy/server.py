"""Pages for the tests of a page that spins in an endless loop.

  /office/index.html   the home page
  /busy.html           a field at the top, and a button that makes the page spin
                       for ever (a moment after the click)
  /other.html          a small page
  /slow.exe            a large file sent a little at a time
  /slow.html           a small page answered 3 s after it was asked for
  /flaky.html?k        a server error for the first request of each k, a page after that
  /links.html          a link to /attachment.txt (a download) over the page's top
  /file.html           a file input over the page's top
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

HOME = ("<html><head><meta charset='utf-8'><title>home</title></head><body><h1>home</h1>"
        "<script>function setSoftState(id, state, progress) { }</script></body></html>")
OTHER = "<html><head><meta charset='utf-8'><title>other</title></head><body><p>other</p></body></html>"
BUSY = """<html><head><meta charset='utf-8'><title>busy</title>
<style>body { margin: 0 } #box { position: absolute; left: 0; top: 0; width: 600px; height: 60px }
#spin { position: absolute; left: 0; top: 120px; width: 900px; height: 400px; cursor: pointer }</style>
</head><body><input id='box'><button id='spin'>spin</button>
<script>
var states = [];
function setSoftState(id, state, progress) { states.push(id + ":" + state + ":" + progress); }
document.getElementById("spin").onclick = function () {
  setTimeout(function () { while (true) {} }, 300);
};
</script></body></html>"""


LINKS = ("<html><head><meta charset='utf-8'><title>links</title></head><body style='margin:0'>"
         "<a href='/attachment.txt' style='display:block;width:900px;height:300px'>download</a></body></html>")
FILE = ("<html><head><meta charset='utf-8'><title>file</title></head><body style='margin:0'>"
        "<input id='f' type='file' style='position:absolute;left:0;top:0;width:600px;height:200px'></body></html>")


class Handler(testserver.Handler):
    flaky_seen = set()

    def do_GET(self):
        if self.handle_shutdown():
            return
        path = self.path.split("?")[0]
        if path == "/slow.html":
            time.sleep(3)
            self.reply(200, OTHER.encode("utf-8"), "text/html; charset=utf-8")
            return
        if path == "/flaky.html":
            if self.path in Handler.flaky_seen:
                self.reply(200, OTHER.encode("utf-8"), "text/html; charset=utf-8")
            else:
                Handler.flaky_seen.add(self.path)
                self.reply(500, b"down", "text/plain")
            return
        if path == "/attachment.txt":
            self.reply(200, b"data", "text/plain", [("Content-Disposition", "attachment; filename=a.txt")])
            return
        if path == "/slow.exe":
            self.send_slowly()
            return
        pages = {"/office/index.html": HOME, "/busy.html": BUSY, "/other.html": OTHER, "/links.html": LINKS,
                 "/file.html": FILE}
        if path in pages:
            self.reply(200, pages[path].encode("utf-8"), "text/html; charset=utf-8")
        else:
            self.reply(404, b"missing", "text/plain")


if __name__ == "__main__":
    testserver.serve(Handler)
