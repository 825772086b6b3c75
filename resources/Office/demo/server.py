"""Serves QbOffice's demo pages on 127.0.0.1, in place of the maker's server.

  /office/index.html, /office/second.html
        the pages of this folder; "@ORIGIN@" becomes this server's address and
        "@SOFTLIST@" the demo software list as a script string
  /office/office.css
        the pages' shared stylesheet, as it stands in this folder
  /demo/<file name>
        the demo installer (--installer) under each listed entry's file name,
        sent over --pace seconds
  /office/softlist.json
        the list itself
  /?60755=<key>
        the server time, for the client document (QB_STAT_HOST)
  POST /office/count
        usage statistics (QB_STATS_URL): each event's fields are printed

scripts/run QbOffice starts it; the tests start it through qbtest::LocalServer.
"""
import json
import os
import re
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
import testserver

# The demo software: one demo installer, served under three names. Its
# parameters say which Uninstall entry it writes and which program it leaves.
SOFTWARE = [
    (1, "\u6f14\u793a\u4fbf\u7b7e", "QbOffice Demo Notes", "QbDemoNotes.exe"),
    (2, "\u6f14\u793a\u8ba1\u65f6\u5668", "QbOffice Demo Timer", "QbDemoTimer.exe"),
    (3, "\u6f14\u793a\u753b\u677f", "QbOffice Demo Sketch", "QbDemoSketch.exe"),
]

PAGES = {"/office/index.html": "index.html", "/office/second.html": "second.html"}
# Files sent as they are; only these names, so nothing else of the folder leaks.
FILES = {"/office/office.css": ("office.css", "text/css; charset=utf-8")}


def setup_name(program):
    return program.replace(".exe", "Setup.exe")


def soft_list(origin):
    return [{
        "soft_id": soft_id,
        "name": name,
        "registry_name": registry_name,
        "start_program_name": program,
        "file": "%s/demo/%s" % (origin, setup_name(program)),
        "file_name": setup_name(program),
        "code": '/install "/name=%s" /program=%s' % (registry_name, program),
    } for soft_id, name, registry_name, program in SOFTWARE]


class Demo(testserver.Handler):
    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        if self.handle_shutdown():
            return
        path = urllib.parse.urlsplit(self.path).path
        origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        query = urllib.parse.urlsplit(self.path).query
        if path == "/" and query.startswith("60755="):
            now = int(time.time() * 1000)
            self.reply(200, json.dumps({"millisecond": str(now)}).encode(), "application/json")
        elif path in ("/", "/office", "/office/"):
            self.reply(302, headers=[("Location", "/office/index.html")])
        elif path in PAGES:
            with open(os.path.join(HERE, PAGES[path]), encoding="utf-8") as f:
                page = f.read()
            listed = json.dumps(json.dumps(soft_list(origin), ensure_ascii=False))
            page = page.replace("@ORIGIN@", origin).replace("@SOFTLIST@", listed)
            self.reply(200, page.encode("utf-8"), "text/html; charset=utf-8")
        elif path in FILES:
            name, content_type = FILES[path]
            with open(os.path.join(HERE, name), "rb") as f:
                self.reply(200, f.read(), content_type)
        elif path == "/office/softlist.json":
            body = json.dumps(soft_list(origin), ensure_ascii=False, indent=2).encode("utf-8")
            self.reply(200, body, "application/json; charset=utf-8")
        elif path.startswith("/demo/") and path[6:] in [setup_name(s[3]) for s in SOFTWARE]:
            installer = self.server.args.installer
            if not installer or not os.path.isfile(installer):
                self.reply(404, b"the demo installer was not built", "text/plain")
                return
            with open(installer, "rb") as f:
                self.reply_paced(f.read(), self.server.args.pace)
        else:
            self.reply(404, b"not found", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        data = self.rfile.read(min(length, 1 << 20)).decode("utf-8", "replace")
        if urllib.parse.urlsplit(self.path).path != "/office/count":
            self.reply(404, b"not found", "text/plain")
            return
        fields = re.findall(r'name="([^"]+)"\r\n\r\n([^\r]*)', data)
        print("statistics:", ", ".join("%s=%s" % f for f in fields), flush=True)
        self.reply(200, b"{}", "application/json")


if __name__ == "__main__":
    testserver.serve(Demo, [("--installer", {"default": ""}),
                            ("--pace", {"type": float, "default": 0.0})])
