"""The form page of the pop-up and clipboard tests.

  /office/index.html   a select list, text fields, a link, a Chinese phrase,
                       date and colour fields; global functions report them
  anything else        a small page named after its path
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import testserver

FORM = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>form</title>
<style>
  body { font: 16px sans-serif; margin: 24px; }
  select, input, textarea { font-size: 16px; margin: 6px 0; display: block; }
  #phrase { font-size: 28px; }
</style></head>
<body>
<p><span id="phrase">\u8f93\u5165\u6cd5</span> <span id="latin">plain words</span></p>
<select id="fruit" style="width: 220px">
  <option value="apple">\u82f9\u679c</option>
  <option value="banana">\u9999\u8549</option>
  <option value="cherry" disabled>\u6a31\u6843</option>
  <option value="grape">\u8461\u8404</option>
  <option value="mango">Mango</option>
  <option value="melon">Melon</option>
</select>
<input id="field" style="width: 320px">
<textarea id="area" style="width: 320px; height: 60px"></textarea>
<p><a id="link" href="/target/page.html?x=1&amp;y=\u4e2d">\u94fe\u63a5</a></p>
<input id="when" type="date" style="width: 200px">
<input id="colour" type="color">
<script>
  var events = [];
  var fruit = document.getElementById("fruit");
  fruit.addEventListener("input", function () { events.push("input:" + fruit.value); });
  fruit.addEventListener("change", function () { events.push("change:" + fruit.value); });
  function state() {
    return JSON.stringify({value: fruit.value, events: events,
                           field: document.getElementById("field").value,
                           area: document.getElementById("area").value,
                           when: document.getElementById("when").value,
                           active: document.activeElement ? document.activeElement.id : "",
                           selection: String(document.getSelection())});
  }
  function box(id) {
    var r = document.getElementById(id).getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map(Math.round).join(",");
  }
</script>
</body></html>
"""


class Handler(testserver.Handler):
    def do_GET(self):
        if self.handle_shutdown():
            return
        path = self.path.split("?")[0]
        if path in ("/office/index.html", "/"):
            self.reply(200, FORM.encode("utf-8"), "text/html; charset=utf-8")
            return
        name = path.strip("/") or "index"
        body = "<html><head><title>%s</title></head><body>%s</body></html>" % (name, name)
        self.reply(200, body.encode("utf-8"), "text/html; charset=utf-8")


if __name__ == "__main__":
    testserver.serve(Handler)
