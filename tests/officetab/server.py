"""Pages for the tests of a tab as a person uses it.

  /office/index.html   the home page: a red box of 220 x 220 CSS pixels 200 from
                       the left, and a log of the mouse's buttons (seen())
  /second.html         another page
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

HOME = """<html><head><meta charset='utf-8'><title>home</title>
<style>body { margin: 0 } #box { position: absolute; left: 200px; top: 0; width: 220px; height: 220px; background: #ff0000 }
p { position: absolute; left: 460px; top: 0; font: 16px sans-serif }</style></head>
<body><div id='box'></div><p>\u529e\u516c\u4e2d\u5fc3 150%</p><script>
var log = [];
addEventListener('mousedown', function () { log.push('down'); });
addEventListener('mouseup', function () { log.push('up'); });
function seen() { return log.join(','); }
</script></body></html>"""
SECOND = "<html><head><meta charset='utf-8'><title>second</title></head><body><p>second</p></body></html>"


class Handler(testserver.Handler):
    def do_GET(self):
        if self.handle_shutdown():
            return
        pages = {"/office/index.html": HOME, "/second.html": SECOND}
        page = pages.get(self.path.split("?")[0])
        if page is None:
            self.reply(404, b"missing", "text/plain")
        else:
            self.reply(200, page.encode("utf-8"), "text/html; charset=utf-8")


if __name__ == "__main__":
    testserver.serve(Handler)
