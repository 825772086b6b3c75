/*
 * Links the pages' drop-down lists and context menus to pop-ups drawn by the engine. The script
 * from PopupWorldScript watches input and sends JSON reports through a binding; the parsers check
 * each report strictly before its values are used. The other two builders act on the page
 * afterwards, one picking a list entry, the other reading or cutting the selected text. Both rely
 * on globals that the first script defines, so they must run in the same script world.
 */
#include "webengine/PopupWorld.h"

#include <cmath>
#include <limits>

#include "foundation/Text.h"

namespace qbwke {
namespace {

// Page coordinates are often fractional, so numbers are rounded: 13.125 becomes 13. The bound of
// 1e7 keeps the rounded value well inside an int; infinities and NaN are refused.
bool ReadInt(const nlohmann::json& value, int& out)
{
    if (!value.is_number()) return false;
    double d = value.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 1e7) return false;
    out = static_cast<int>(std::lround(d));
    return true;
}

// `limit` counts UTF-16 units, as the script's text.length does. One unit never needs more than
// three UTF-8 bytes, so the check on four bytes a unit refuses only text that is too long anyway,
// before the cost of converting it.
bool ReadText(const nlohmann::json& value, size_t limit, std::wstring& out)
{
    if (!value.is_string()) return false;
    const std::string& utf8 = value.get_ref<const std::string&>();
    if (utf8.size() > limit * 4) return false;
    out = qb::Utf8ToWide(utf8);
    return out.size() <= limit;
}

// A missing member reads as a shared null value, which then fails the caller's type check like any
// wrong type. The reference is valid only as long as `object` is.
const nlohmann::json& Member(const nlohmann::json& object, const char* name)
{
    static const nlohmann::json kAbsent;
    auto found = object.find(name);
    return found == object.end() ? kAbsent : *found;
}

} // namespace

// Gives an empty string for anything that is not an object of a known kind. Both parsers call it
// first, so they may look up members afterwards.
std::string PopupReportKind(const nlohmann::json& report)
{
    if (!report.is_object()) return {};
    const auto& kind = Member(report, "k");
    if (kind == "select" || kind == "menu" || kind == "ax") return kind.get<std::string>();
    return {};
}

// On false, `out` may be partly filled and must not be used. Ids start at 1 because the script
// raises its counter before sending.
bool ParseSelectPopup(const nlohmann::json& report, SelectPopupReport& out)
{
    if (PopupReportKind(report) != "select") return false;
    const auto& box = Member(report, "box");
    const auto& items = Member(report, "items");
    if (!ReadInt(Member(report, "id"), out.id) || out.id <= 0) return false;
    if (!ReadInt(Member(report, "selected"), out.selected)) return false;
    if (!box.is_array() || box.size() != 4 || !items.is_array() || items.empty() || items.size() > kMaxPopupItems)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!ReadInt(box[i], out.box[i])) return false;
    // Left and top may be negative, as for a list scrolled partly out of view; a size may not.
    if (out.box[2] < 0 || out.box[3] < 0) return false;
    out.texts.clear();
    out.disabled.clear();
    // One bad entry refuses the whole report. Skipping it would shift the later positions, and
    // __qbPick uses the position as the option's index.
    for (const auto& item : items) {
        std::wstring text;
        if (!item.is_array() || item.size() != 2 || !ReadText(item[0], kMaxItemText, text) || !item[1].is_boolean())
            return false;
        out.texts.push_back(std::move(text));
        out.disabled.push_back(item[1].get<bool>() ? 1 : 0);
    }
    // -1 means no entry is selected; with three entries, -1 to 2 are accepted.
    if (out.selected < -1 || out.selected >= static_cast<int>(out.texts.size())) return false;
    return true;
}

bool ParseContextMenu(const nlohmann::json& report, ContextMenuReport& out)
{
    if (PopupReportKind(report) != "menu") return false;
    const auto& editable = Member(report, "editable");
    const auto& selection = Member(report, "selection");
    if (!ReadInt(Member(report, "x"), out.x) || !ReadInt(Member(report, "y"), out.y)) return false;
    if (!ReadText(Member(report, "link"), kMaxLinkText, out.link)) return false;
    if (!editable.is_boolean() || !selection.is_boolean()) return false;
    // Only web and mail addresses are offered for copying; a script address is not a link.
    std::wstring lower = qb::ToLower(out.link);
    // rfind with position 0 tests only the start of the text. Another scheme empties the link, but
    // the menu report still counts.
    if (!out.link.empty() && lower.rfind(L"http://", 0) != 0 && lower.rfind(L"https://", 0) != 0 &&
        lower.rfind(L"ftp://", 0) != 0 && lower.rfind(L"mailto:", 0) != 0 && lower.rfind(L"file:", 0) != 0)
        out.link.clear();
    out.editable = editable.get<bool>();
    out.selection = selection.get<bool>();
    return true;
}

// Each list opened gets a new id, and __qbPick accepts only the latest, once: after lists 1 and 2
// have opened, a pick for 1 returns false. An index of -1 uses up the id and just returns the
// focus to the list. Input and change events fire only when the choice really changes. A list that
// listOf refuses, such as a multiple or an empty one, keeps the browser's own handling, since the
// event is then not stopped.
std::string PopupWorldScript()
{
    // Places are told in the view's pixels (CSS pixels times the device
    // scale). Listeners go on the window in the capture phase before any of the
    // page's scripts run, so a page cannot stop them; only a person's input
    // (isTrusted) opens anything. The engine's own pop-ups are drawn outside
    // the page image and take the keys while open, so theirs are stopped.
    static const char kBody[] = R"JS(
(function (binding, maxItems, maxText) {
  if (window !== window.top || globalThis.__qbPopupsReady) return;
  globalThis.__qbPopupsReady = true;
  var current = null, serial = 0;
  var pickers = /^(date|datetime-local|month|week|time|color)$/;
  function report(data) {
    var f = globalThis[binding];
    if (typeof f === "function") f(JSON.stringify(data));
  }
  function listOf(sel) {
    if (sel.disabled || sel.multiple || sel.size > 1 || sel.options.length === 0 || sel.options.length > maxItems)
      return null;
    var items = [];
    for (var i = 0; i < sel.options.length; i++) {
      var o = sel.options[i], g = o.parentNode;
      var text = String(o.label || o.text).replace(/\s+/g, " ").trim();
      if (text.length > maxText) text = text.slice(0, maxText - 1) + "\u2026";
      items.push([text, !!(o.disabled || (g && g.tagName === "OPTGROUP" && g.disabled))]);
    }
    return items;
  }
  function open(sel) {
    var items = listOf(sel);
    if (!items) return false;
    var r = sel.getBoundingClientRect(), d = window.devicePixelRatio || 1;
    current = sel;
    report({k: "select", id: ++serial, box: [r.left * d, r.top * d, r.width * d, r.height * d],
            selected: sel.selectedIndex, items: items});
    return true;
  }
  function selectOf(t) { return t && t.closest ? t.closest("select") : null; }
  window.addEventListener("mousedown", function (e) {
    if (!e.isTrusted || e.button !== 0) return;
    var sel = selectOf(e.target);
    if (sel) {
      if (!open(sel)) return;
      e.preventDefault();
      sel.focus();
    } else if (e.target && e.target.tagName === "INPUT" && pickers.test(e.target.type)) {
      e.preventDefault();
      e.target.focus();
    }
  }, true);
  window.addEventListener("click", function (e) {
    if (e.isTrusted && e.target && e.target.tagName === "INPUT" && e.target.type === "color") e.preventDefault();
  }, true);
  window.addEventListener("keydown", function (e) {
    if (!e.isTrusted) return;
    var t = e.target, opener = e.key === "F4" || (e.altKey && (e.key === "ArrowDown" || e.key === "ArrowUp"));
    var sel = t && t.tagName === "SELECT" ? t : null;
    if (sel && (opener || e.key === " ")) {
      if (open(sel)) e.preventDefault();
    } else if (t && t.tagName === "INPUT" && pickers.test(t.type) && (opener || (t.type === "color" && (e.key === " " || e.key === "Enter")))) {
      e.preventDefault();
    }
  }, true);
  function editable(t) {
    if (!t) return false;
    if (t.isContentEditable) return true;
    if (t.tagName === "TEXTAREA") return !t.readOnly && !t.disabled;
    return t.tagName === "INPUT" && /^(text|search|url|tel|email|password|number|)$/.test(t.type) && !t.readOnly && !t.disabled;
  }
  window.addEventListener("contextmenu", function (e) {
    if (!e.isTrusted) return;
    var t = e.target, a = t && t.closest ? t.closest("a[href], area[href]") : null;
    var d = window.devicePixelRatio || 1;
    var data = {k: "menu", x: e.clientX * d, y: e.clientY * d, link: a ? String(a.href) : "",
                editable: editable(t) || editable(document.activeElement),
                selection: String(document.getSelection()).length > 0 || globalThis.__qbFieldSelection() !== null};
    // After every handler of the page: a page that shows a menu of its own keeps it.
    setTimeout(function () { if (!e.defaultPrevented) report(data); }, 0);
  }, true);
  globalThis.__qbFieldSelection = function () {
    var a = document.activeElement;
    if (!a || (a.tagName !== "INPUT" && a.tagName !== "TEXTAREA")) return null;
    try {
      var s = a.selectionStart, e = a.selectionEnd;
      return typeof s === "number" && e > s ? {field: a, text: String(a.value).substring(s, e)} : null;
    } catch (x) { return null; }
  };
  globalThis.__qbPick = function (id, index) {
    if (id !== serial || !current) return false;
    var sel = current;
    current = null;
    if (!sel.isConnected) return false;
    sel.focus();
    if (index < 0 || index >= sel.options.length || sel.options[index].disabled) return false;
    if (sel.selectedIndex === index) return true;
    sel.selectedIndex = index;
    sel.dispatchEvent(new Event("input", {bubbles: true, composed: true}));
    sel.dispatchEvent(new Event("change", {bubbles: true}));
    return true;
  };
})(%ARGS%)
)JS";
    std::string script = kBody;
    // The script gets the same limits that the parsers enforce. An entry that is too long is cut
    // to one character under the limit plus an ellipsis, so it just passes ReadText.
    std::string args = nlohmann::json(kPopupBinding).dump() + ", " + std::to_string(kMaxPopupItems) + ", " +
                       std::to_string(kMaxItemText);
    script.replace(script.find("%ARGS%"), 6, args);
    return script;
}

// The typeof test makes the expression false, instead of throwing, in a document where the pop-up
// script has not defined __qbPick.
std::string PopupPickScript(int id, int index)
{
    return "typeof __qbPick === 'function' && __qbPick(" + std::to_string(id) + ", " + std::to_string(index) + ")";
}

// A selection inside a text field comes before the document's, which does not cover a field's
// inner text. The text is read before a cut deletes it, and a read-only field gives its text but
// keeps it. Deleting through execCommand acts as an edit by the user, so the page gets its input
// event and undo works.
std::string SelectedTextScript(bool cut)
{
    // A password's characters never leave its field, as in any browser.
    static const char kBody[] = R"JS(
(function (cut) {
  var field = typeof __qbFieldSelection === "function" ? __qbFieldSelection() : null;
  if (field && field.field.type === "password") return "";
  var text = field ? field.text : String(document.getSelection());
  if (cut && text) {
    var t = field ? field.field : document.activeElement;
    if (field ? !field.field.readOnly && !field.field.disabled : t && t.isContentEditable)
      document.execCommand("delete");
  }
  return text;
})(%CUT%)
)JS";
    std::string script = kBody;
    script.replace(script.find("%CUT%"), 5, cut ? "true" : "false");
    return script;
}

} // namespace qbwke
