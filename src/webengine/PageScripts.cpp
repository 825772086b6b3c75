/*
 * Builds the JavaScript that the engine runs in pages, as plain strings and with no state kept
 * between calls. Each builder starts from a fixed text, and those with parameters replace its
 * %MARK% places with values. The bridge script stays active in the page: its functions post their
 * arguments and wait for the answer, and an observer passes on title changes. The cursor and caret
 * queries are single expressions whose value is the answer, so each ends without a semicolon and
 * leaves nothing behind.
 */
#include "webengine/PageScripts.h"

#include <nlohmann/json.hpp>

namespace qbwke {

// A call f("a", 3, null) posts {"k":key,"a":[["s","a"],["d",3],["n"]]} to the prefix plus the
// encoded name, and the reply is one such pair. Infinity has no JSON form, so it travels as the
// text "Infinity", which Number() turns back. The key is joined into the body unescaped, so it
// must hold no quote, backslash or control character. Running the script twice in one document
// redefines the functions but adds no second title observer; the title present at the first run is
// not reported, only later changes.
std::string BridgeScript(const std::vector<std::string>& names, const std::vector<std::string>& trustedOrigins,
                         const std::string& key)
{
    // Arguments travel as [kind, value] pairs, so undefined, null and other
    // values keep their kind; objects go as their text. The request is made
    // with the natives as they were before the page's own scripts ran, so a
    // page that wraps XMLHttpRequest or JSON neither breaks calls nor sees the key.
    static const char kBody[] = R"JS(
(function (names, origins, key) {
  if (window !== window.top) return;
  // The document's own origin, not its address's: a sandboxed page has none.
  // A page without one is the program's only when it has no web address.
  var origin = self.origin, protocol = location.protocol;
  var own = protocol === "file:" || (origin === "null" && (protocol === "about:" || protocol === "data:"));
  if (!own && origins.indexOf(origin) < 0) return;
  var base = "%BASE%";
  var call = Function.prototype.call, proto = XMLHttpRequest.prototype, XHR = XMLHttpRequest;
  var open = call.bind(proto.open), send = call.bind(proto.send);
  var responseText = call.bind(Object.getOwnPropertyDescriptor(proto, "responseText").get);
  var map = call.bind(Array.prototype.map), stringify = JSON.stringify, parse = JSON.parse;
  var encode = encodeURIComponent, define = Object.defineProperty;
  // Half of a surrogate pair has no UTF-8 form: it goes as U+FFFD, as the
  // web's own encoders send it.
  var replace = call.bind(String.prototype.replace);
  var halves = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
  function whole(s) { return replace(s, halves, "\ufffd"); }
  function enc(a) {
    switch (typeof a) {
      case "undefined": return ["u"];
      case "boolean": return ["b", a];
      case "number": return ["d", isFinite(a) ? a : String(a)];
      case "string": return ["s", whole(a)];
      default: return a === null ? ["n"] : ["o", whole(String(a))];
    }
  }
  function dec(r) {
    switch (r && r[0]) {
      case "s": return String(r[1]);
      case "d": return Number(r[1]);
      case "b": return !!r[1];
      case "n": return null;
      default: return undefined;
    }
  }
  names.forEach(function (name) {
    var fn = function () {
      var x = new XHR();
      var body = '{"k":"' + key + '","a":' + stringify(map(arguments, enc)) + "}";
      try {
        open(x, "POST", base + encode(name), false);
        send(x, body);
        return dec(parse(responseText(x)));
      } catch (e) {
        return undefined;  // the program did not answer
      }
    };
    define(window, name, { value: fn, writable: true, configurable: true });
  });
  if (window.__qbTitleWatch) return;
  window.__qbTitleWatch = true;
  var last = document.title;
  new MutationObserver(function () {
    var t = document.title;
    if (t !== last && typeof %TITLE% === "function") { last = t; %TITLE%(t); }
  }).observe(document, { subtree: true, childList: true, characterData: true });
})(%NAMES%, %ORIGINS%, %KEY%);
)JS";
    std::string script = kBody;
    script.replace(script.find("%BASE%"), 6, kBridgePrefix);
    // Dumping as JSON gives a valid script literal with the quotes escaped. The last argument also
    // escapes non-ASCII characters, so the script text does not depend on an encoding. A string
    // that is not valid UTF-8 makes dump throw.
    script.replace(script.find("%NAMES%"), 7, nlohmann::json(names).dump(-1, ' ', true));
    script.replace(script.find("%ORIGINS%"), 9, nlohmann::json(trustedOrigins).dump(-1, ' ', true));
    script.replace(script.find("%KEY%"), 5, nlohmann::json(key).dump(-1, ' ', true));
    // The title mark stands twice in the script, in the typeof test and in the call, hence the
    // loop. It ends because the binding's name does not contain the mark.
    for (size_t at; (at = script.find("%TITLE%")) != std::string::npos;) script.replace(at, 7, kTitleBinding);
    return script;
}

// A cursor keyword in the table decides at once: "col-resize" gives 15. Other keywords except
// "auto" give 0. For "auto" the script works out what a browser would show: 2 over a link, 3 over
// an editable field or text. caretRangeFromPoint also answers for a point beside the text, so the
// text node's boxes must really contain the point. The nearest title wins, even an empty one, and
// is cut to 1024 characters. A point outside the view gives [0, ""].
std::string CursorQuery(int x, int y)
{
    static const char kBody[] = R"JS(
(function (x, y) {
  var e = document.elementFromPoint(x, y);
  if (!e) return [0, ""];
  var titled = e.closest("[title]");
  var title = titled ? String(titled.getAttribute("title")).slice(0, 1024) : "";
  return [(function () {
  var c = getComputedStyle(e).cursor;
  var t = { pointer: 2, text: 3, "vertical-text": 3, wait: 4, progress: 4, help: 5,
    "e-resize": 6, "n-resize": 7, "ne-resize": 8, "nw-resize": 9, "s-resize": 10, "se-resize": 11,
    "sw-resize": 12, "w-resize": 13, "ns-resize": 14, "row-resize": 14, "ew-resize": 15, "col-resize": 15,
    "nesw-resize": 8, "nwse-resize": 9, move: 16, "all-scroll": 16 };
  if (c in t) return t[c];
  if (c !== "auto") return 0;
  if (e.closest("a[href],area[href]")) return 2;
  if (e.isContentEditable || e.tagName === "TEXTAREA" ||
      (e.tagName === "INPUT" && /^(text|search|email|url|tel|password|number)?$/.test(e.getAttribute("type") || "")))
    return 3;
  var r = document.caretRangeFromPoint && document.caretRangeFromPoint(x, y);
  if (r && r.startContainer.nodeType === 3) {
    var all = document.createRange();
    all.selectNodeContents(r.startContainer);
    var rects = all.getClientRects();
    for (var i = 0; i < rects.length; i++)
      if (x >= rects[i].left && x < rects[i].right && y >= rects[i].top && y < rects[i].bottom) return 3;
  }
  return 0;
  })(), title];
})(%X%, %Y%)
)JS";
    std::string script = kBody;
    script.replace(script.find("%X%"), 3, std::to_string(x));
    script.replace(script.find("%Y%"), 3, std::to_string(y));
    return script;
}

// The end of the selection is measured on a clone, so collapsing it leaves the page's selection
// alone. When that gives no height, the focused element stands in: left edge 100, padding 4, top
// 50 and height 24 give [104, 50, 1, 24]. Four zeros mean there is no caret.
std::string CaretQuery()
{
    return R"JS(
(function () {
  var s = window.getSelection();
  if (s && s.rangeCount) {
    var r = s.getRangeAt(0).cloneRange();
    r.collapse(false);
    var rects = r.getClientRects();
    var b = rects.length ? rects[0] : r.getBoundingClientRect();
    if (b && b.height) return [Math.round(b.left), Math.round(b.top), 1, Math.round(b.height)];
  }
  var e = document.activeElement;
  if (e && e !== document.body && e !== document.documentElement) {
    var q = e.getBoundingClientRect();
    var pad = parseFloat(getComputedStyle(e).paddingLeft) || 0;
    return [Math.round(q.left + pad), Math.round(q.top), 1, Math.round(q.height)];
  }
  return [0, 0, 0, 0];
})()
)JS";
}

} // namespace qbwke
