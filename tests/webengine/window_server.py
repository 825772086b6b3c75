"""Pages that open dialogs and new windows, for the engine's and QbOffice's tests.

/dialogs       a button over the whole page; a click runs the script named by
               the page's hash (alert, confirm, prompt) and writes what the
               dialog gave into document.title as "done:<result>"; run() does
               the same from script
/opener        a link over the top of the page to /target with target="_blank",
               a button below it that calls window.open("/opened"), and an
               ordinary link to /timed below that;
               /opener#auto opens /timed by itself, without a click
/target        a page titled 新页面
/opened        a page titled 脚本页
/timed         a page titled timed
/leave         a page whose beforeunload handler asks before it is left
"""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

HEAD = "<html><head><meta charset='utf-8'><title>%s</title>%s</head>"
BIG = "display:block;position:absolute;left:0;width:100%;border:0;font-size:30px"

DIALOGS = HEAD % ("dialogs", """<script>
function run(kind) {
  var result;
  if (kind == "alert") { alert("\u4f60\u597d, alert"); result = "after-alert"; }
  else if (kind == "confirm") result = String(confirm("\u786e\u5b9a\u5417?"));
  else if (kind == "prompt") result = String(prompt("\u4f60\u7684\u540d\u5b57", "\u9ed8\u8ba4"));
  document.title = "done:" + result;
  return result;
}
</script>""") + """<body><button id="go" style="%s;top:0;height:100%%"
onclick="setTimeout(function () { run(location.hash.substring(1)); }, 0)">go</button></body></html>""" % BIG

OPENER = HEAD % ("opener", """<script>
if (location.hash == "#auto") setTimeout(function () { window.open("/timed"); }, 100);
</script>""") + """<body><a id="link" href="/target" target="_blank" style="%s;top:0;height:200px">new page</a>
<button id="open" style="%s;top:220px;height:150px" onclick="window.open('/opened')">open</button>
<a id="plain" href="/timed" style="%s;top:390px;height:150px">same tab</a>
</body></html>""" % (BIG, BIG, BIG)

LEAVE = HEAD % ("leave", """<script>
window.addEventListener("beforeunload", function (e) { e.preventDefault(); e.returnValue = "stay"; return "stay"; });
</script>""") + """<body><input id="box" style="%s;top:0;height:100px"></body></html>""" % BIG


class Pages(testserver.Handler):
    def send(self, body):
        self.reply(200, body.encode("utf-8"), "text/html; charset=utf-8")

    def do_GET(self):
        if self.handle_shutdown():
            return
        path = self.path.split("?")[0]
        if path == "/dialogs":
            self.send(DIALOGS)
        elif path == "/opener":
            self.send(OPENER)
        elif path == "/target":
            self.send(HEAD % ("\u65b0\u9875\u9762", "") + "<body><h1>target</h1></body></html>")
        elif path == "/opened":
            self.send(HEAD % ("\u811a\u672c\u9875", "") + "<body><h1>opened</h1></body></html>")
        elif path == "/timed":
            self.send(HEAD % ("timed", "") + "<body><h1>timed</h1></body></html>")
        elif path == "/leave":
            self.send(LEAVE)
        else:
            self.reply(404, b"<title>missing</title>", "text/html")


if __name__ == "__main__":
    testserver.serve(Pages)
