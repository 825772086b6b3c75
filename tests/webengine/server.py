"""Pages for the web engine's tests.

/page          a small page with a Chinese title
/ua            a page whose title is the request's User-Agent
/redirect      302 to /page
/gbk           a GBK-encoded page, charset given in the Content-Type header
/script        a page whose inline script calls bound global functions
/big           a page larger than the engine accepts (--big-mb megabytes)
/slow          a page that ends only when its picture, /slow.gif, comes 1.5 s later
/slowpage      a small page answered 3 s after it was asked for
/host?frame=U  a page with a frame of U and one of /forge, and a worker (/worker.js);
               it passes what they report to the program's note()
/forge         a frame that writes a request to the program's reserved address by hand
/fail500       a server error; /close closes the connection without an answer
/flaky?k       500 for the first request of each k, the page after that
/attachment    a file answered as an attachment; /zip a type no page shows
/links         links to /attachment and /zip filling the page's top half
/file?multiple a file input (taking several files with "multiple") filling the page's top
"""
import html
import os
import sys
import time
import urllib.parse
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

PAGE = "<html><head><title>测试页面</title></head><body><h1>你好</h1><p>第一段文字。</p></body></html>"
SCRIPT_PAGE = """<html><head><title>脚本</title>
<script>
function setSoftState(id, state, percent) { recordState(id + ":" + state + ":" + percent); }
var answer = getUserInfo("data");
_onUpDd("page-start");
</script></head><body><p>script page</p></body></html>"""

# A request to the program's reserved address written by hand.
FORGE = """function forge() {
  try { var x = new XMLHttpRequest(); x.open("POST", "https://qb-bridge.invalid/call/twice", false);
        x.send('{"k":"guess","a":[["d",21]]}'); return "answered " + x.responseText; }
  catch (e) { return "refused"; }
}"""
HOST_PAGE = """<html><head><meta charset="utf-8"><title>host</title><script>
window.addEventListener("message", function (e) { note(String(e.data)); });
new Worker("/worker.js").onmessage = function (e) { note("worker " + e.data); };
</script></head><body><iframe src="%s"></iframe><iframe src="/forge"></iframe></body></html>"""
FORGE_FRAME = """<script>%s
parent.postMessage("frame " + location.host + " " + typeof twice + " " + forge(), "*");
</script>""" % FORGE
WORKER = """%s
postMessage(typeof twice + " " + forge());""" % FORGE


LINKS = """<html><head><title>links</title></head><body style="margin:0">
<a id="attachment" href="/attachment" style="display:block;height:100px">attachment</a>
<a id="zip" href="/zip" style="display:block;height:100px">zip</a></body></html>"""
FILE_PAGE = """<html><head><title>file</title></head><body style="margin:0">
<input id="f" type="file" %s style="position:absolute;left:0;top:0;width:400px;height:120px"></body></html>"""


class Pages(testserver.Handler):
    flaky_seen = set()

    def send(self, body, content_type="text/html; charset=utf-8", status=200, headers=()):
        self.reply(status, body, content_type, headers)

    def do_GET(self):
        if self.handle_shutdown():
            return
        if self.path == "/page":
            self.send(PAGE.encode("utf-8"))
        elif self.path == "/sandboxed":
            self.send(PAGE.encode("utf-8"), headers=[("Content-Security-Policy", "sandbox allow-scripts")])
        elif self.path == "/ua":
            ua = self.headers.get("User-Agent", "")
            self.send(("<title>%s</title>" % ua).encode("utf-8"))
        elif self.path == "/redirect":
            self.send(b"", status=302, headers=[("Location", "/page")])
        elif self.path == "/gbk":
            self.send("<title>国标编码</title><p>中文</p>".encode("gbk"), "text/html; charset=gbk")
        elif self.path == "/script":
            self.send(SCRIPT_PAGE.encode("utf-8"))
        elif self.path == "/slow":
            self.send(b"<title>slow</title><img src='/slow.gif'>")
        elif self.path == "/slowpage":
            time.sleep(3)
            self.send(PAGE.encode("utf-8"))
        elif self.path.startswith("/host?frame="):
            frame = urllib.parse.unquote(self.path[len("/host?frame="):])
            self.send((HOST_PAGE % html.escape(frame)).encode("utf-8"))
        elif self.path == "/forge":
            self.send(FORGE_FRAME.encode("utf-8"))
        elif self.path == "/fail500":
            self.send("<title>服务器页</title>server's own error text".encode("utf-8"), status=500)
        elif self.path == "/close":
            self.close_connection = True
            self.connection.shutdown(2)
        elif self.path.startswith("/flaky?"):
            if self.path in Pages.flaky_seen:
                self.send(PAGE.encode("utf-8"))
            else:
                Pages.flaky_seen.add(self.path)
                self.send(b"<title>down</title>", status=500)
        elif self.path == "/attachment":
            self.send(b"data", "text/plain", headers=[("Content-Disposition", 'attachment; filename="a.txt"')])
        elif self.path == "/zip":
            self.send(b"PK\x05\x06" + b"\0" * 18, "application/zip")
        elif self.path == "/links":
            self.send(LINKS.encode("utf-8"))
        elif self.path.startswith("/file"):
            self.send((FILE_PAGE % ("multiple" if "multiple" in self.path else "")).encode("utf-8"))
        elif self.path == "/worker.js":
            self.send(WORKER.encode("utf-8"), "text/javascript")
        elif self.path == "/slow.gif":
            time.sleep(1.5)
            self.send(b"GIF89a\x01\x00\x01\x00\x00\x00\x00;", "image/gif")
        elif self.path == "/big":
            size = int(self.server.args.big_mb * 1024 * 1024)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"x" * 65536
            sent = 0
            try:
                while sent < size:
                    n = min(len(chunk), size - sent)
                    self.wfile.write(chunk[:n])
                    sent += n
            except OSError:
                pass
        else:
            self.send(b"<title>missing</title>", status=404)


if __name__ == "__main__":
    testserver.serve(Pages, [("--big-mb", {"type": float, "default": 33})])
