// Copy, cut, paste and select all with the Windows clipboard: the engine's
// own clipboard is not the one the person uses.
#include "webengine/WebView.h"

#include <string>

#include "foundation/ClipboardText.h"
#include "foundation/Text.h"
#include "webengine/PopupWorld.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {
namespace {

// Text larger than this is refused, whole, rather than cut short.
constexpr size_t kMaxPasteChars = 16u * 1024 * 1024;

} // namespace

// True means only that the page was asked; the text arrives later in the reply, and an empty
// selection or an error leaves the clipboard untouched.
bool WebView::CopySelection(bool cut)
{
    if (session_.empty() || !engine_.Running()) return false;
    // Counted before asking, so a paste requested right after this copy waits for its text instead
    // of reading the old clipboard.
    ++copiesUnderWay_;
    Engine* engine = &engine_;
    int serial = serial_;
    AskInPopupWorld(SelectedTextScript(cut), [engine, serial, cut](const json& result, const std::string& error) {
        WebView* view = LiveView(engine, serial);
        if (!view) return;
        --view->copiesUnderWay_;
        const json& value = Field(Field(result, "result"), "value");
        if (error.empty() && value.is_string() && !value.get_ref<const std::string&>().empty())
            view->PutOnClipboard(qb::Utf8ToWide(value.get<std::string>()));
        else
            view->Record({{"kind", cut ? "cut" : "copy"}, {"chars", 0}, {"error", error}});
        // Only the last outstanding copy releases the pastes: with two under way, the first reply
        // takes the count from 2 to 1 and stops here.
        if (view->copiesUnderWay_ > 0) return;
        auto waiting = std::move(view->afterCopies_);
        view->afterCopies_.clear();
        for (auto& run : waiting) run();
    });
    return true;
}

void WebView::PutOnClipboard(const std::wstring& text)
{
    bool ok = qb::SetClipboardText(engine_.Window(), text);
    Record({{"kind", "copy"}, {"chars", text.size()}, {"ok", ok}});
}

// An empty clipboard or a paste put off still returns true; false means no session, no running
// engine or too much text.
bool WebView::PasteClipboard()
{
    if (session_.empty() || !engine_.Running()) return false;
    if (copiesUnderWay_ > 0) {
        Engine* engine = &engine_;
        int serial = serial_;
        // Runs the whole paste again later, so the clipboard and the session are read as they are
        // then; the result is dropped.
        afterCopies_.push_back([engine, serial] {
            if (WebView* view = LiveView(engine, serial)) view->PasteClipboard();
        });
        return true;
    }
    std::wstring text;
    if (!qb::GetClipboardText(engine_.Window(), text) || text.empty()) {
        Record({{"kind", "paste"}, {"chars", 0}});
        return true;
    }
    // Counted in UTF-16 units, before conversion: exactly 16777216 still passes.
    if (text.size() > kMaxPasteChars) {
        Record({{"kind", "paste-refused"}, {"chars", text.size()}});
        return false;
    }
    Record({{"kind", "paste"}, {"chars", text.size()}});
    Command("Input.insertText", {{"text", qb::WideToUtf8(text)}}, CaretAfterInput());
    return true;
}

bool WebView::SelectAll()
{
    if (session_.empty() || !engine_.Running()) return false;
    // Ctrl+A as a person presses it, carrying the engine's own editing command.
    json key = {{"windowsVirtualKeyCode", 'A'}, {"nativeVirtualKeyCode", 'A'}, {"key", "a"}, {"code", "KeyA"},
                {"modifiers", 2}};
    // Copied before the type and command are set, so the key-up below does not carry selectAll a
    // second time.
    json down = key;
    down["type"] = "rawKeyDown";
    down["commands"] = json::array({"selectAll"});
    Command("Input.dispatchKeyEvent", std::move(down), CaretAfterInput());
    key["type"] = "keyUp";
    Command("Input.dispatchKeyEvent", std::move(key));
    Record({{"kind", "select-all"}});
    return true;
}

} // namespace qbwke
