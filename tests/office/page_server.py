"""Serves small pages for the web view tests: /a.html and /b.html with their titles,
/field.html with a text field 80 pixels from the top, /tab.html with a red
220 px box, a field and a log of what the page saw (its functions seen(),
value() and width() tell)."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

PAGES = {
    "/a.html": "<html><head><title>Page A</title></head><body><h1>Page A</h1><p>First page.</p></body></html>",
    "/b.html": "<html><head><title>Page B</title></head><body><h1>Page B</h1><p>Second page.</p></body></html>",
    "/field.html": "<html><head><title>Field</title></head><body style='margin:0'>"
                   "<input id='box' style='position:absolute;left:40px;top:80px;width:300px;height:30px'></body></html>",
    "/tab.html": "<html><head><meta charset='utf-8'><title>Tab</title><style>body { margin: 0 }"
                 "#box { position: absolute; left: 0; top: 0; width: 220px; height: 220px; background: #ff0000 }"
                 "#field { position: absolute; left: 300px; top: 20px; width: 200px; height: 30px }</style></head>"
                 "<body><div id='box' title='the red box'></div><input id='field'><script>"
                 "var log = [], field = document.getElementById('field');"
                 "addEventListener('mousedown', function () { log.push('down'); });"
                 "addEventListener('mouseup', function () { log.push('up'); });"
                 "field.addEventListener('compositionend', function (e) { log.push('end:' + e.data); });"
                 "function seen() { return log.join(','); } function value() { return field.value; }"
                 "function width() { return String(innerWidth); }</script></body></html>",
    "/office/index.html": "<html><head><title>办公中心</title></head><body><h1>Quorbalin 办公中心</h1>"
                          "<p>常用办公软件，一键安装。</p><p>Office tools for everyday work.</p></body></html>",
    "/docs.html": "<html><head><title>文档工具</title></head><body><h1>文档工具</h1><p>文字处理、表格与演示。</p></body></html>",
    "/pdf.html": "<html><head><title>PDF 阅读</title></head><body><h1>PDF 阅读</h1><p>打开、批注与转换 PDF 文件。</p></body></html>",
}


class Pages(testserver.Handler):
    def do_GET(self):
        if self.handle_shutdown():
            return
        page = PAGES.get(self.path)
        if page is None:
            self.reply(404)
            return
        self.reply(200, page.encode("utf-8"), "text/html; charset=utf-8")


if __name__ == "__main__":
    testserver.serve(Pages)
