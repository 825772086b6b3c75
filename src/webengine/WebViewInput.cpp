// A view's size, the input the program forwards, and the cursor and caret
// the page last told.
#include "webengine/WebView.h"

#include <algorithm>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"
#include "webengine/KeyMap.h"
#include "webengine/PageScripts.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {

void WebView::Resize(int width, int height)
{
    if (width == canvas_.Width() && height == canvas_.Height()) return;
    if (!canvas_.Resize(width, height)) {
        qb::DebugLog(L"webengine: refused view size %d x %d", width, height);
        Record({{"kind", "resize-refused"}, {"width", width}, {"height", height}});
        return;
    }
    ApplyMetrics();
}

bool WebView::FireMouse(unsigned message, int x, int y, unsigned flags)
{
    // A click on the notice of a dead engine starts it again; every page comes back.
    if (engineLost_ && message == WM_LBUTTONUP && !engine_.Running()) engine_.EnsureRunning();
    if (message == WM_CAPTURECHANGED) return ReleaseHeldButtons();
    bool inside = x >= 0 && y >= 0 && x < canvas_.Width() && y < canvas_.Height();
    const char* type = "mouseMoved";
    const char* button = "none";
    unsigned bit = 0;
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: type = "mousePressed"; button = "left"; bit = MK_LBUTTON; break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: type = "mousePressed"; button = "right"; bit = MK_RBUTTON; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: type = "mousePressed"; button = "middle"; bit = MK_MBUTTON; break;
    case WM_LBUTTONUP: type = "mouseReleased"; button = "left"; bit = MK_LBUTTON; break;
    case WM_RBUTTONUP: type = "mouseReleased"; button = "right"; bit = MK_RBUTTON; break;
    case WM_MBUTTONUP: type = "mouseReleased"; button = "middle"; bit = MK_MBUTTON; break;
    case WM_MOUSEMOVE: case WM_MOUSELEAVE: break;
    default: type = nullptr; break;
    }
    bool press = type && std::string(type) == "mousePressed";
    bool release = type && std::string(type) == "mouseReleased";
    // While a button the page saw go down is held, the page follows the
    // pointer outside the view too (the host captures the mouse), so a drag
    // ends where the button comes up. The pointer leaving ends the hover.
    bool held = (buttonsDown_ & (release ? bit : (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) != 0;
    bool leave = message == WM_MOUSELEAVE && !buttonsDown_;
    bool handled = type && !session_.empty() && (inside || held || leave) && (message != WM_MOUSELEAVE || leave);
    if (message != WM_MOUSEMOVE || record_.empty() || record_.back().value("message", 0u) != WM_MOUSEMOVE)
        Record({{"kind", "mouse"}, {"message", message}, {"x", x}, {"y", y}, {"flags", flags}, {"handled", handled}});
    if (!handled) return false;
    if (press || release) lastUsedAt_ = GetTickCount64();
    if (press) buttonsDown_ |= bit;
    if (release) buttonsDown_ &= ~bit;
    if (!leave) lastPointer_ = {x, y};
    if (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK)
        clickCount_ = 2;
    else if (press)
        clickCount_ = 1;
    int buttons = ((flags & MK_LBUTTON) ? 1 : 0) | ((flags & MK_RBUTTON) ? 2 : 0) | ((flags & MK_MBUTTON) ? 4 : 0);
    // The engine takes input in the pixels of the image it draws (see
    // ApplyMetrics): the view's own. Out of the page: nothing is under the
    // pointer any more.
    int atX = leave ? -1 : x, atY = leave ? -1 : y;
    json params = {{"type", type}, {"x", atX}, {"y", atY}, {"button", button}, {"buttons", leave ? 0 : buttons},
                   {"modifiers", MouseModifiers(flags)}};
    if (press || release) params["clickCount"] = clickCount_;
    if (message == WM_MOUSEMOVE) {
        Command("Input.dispatchMouseEvent", std::move(params));
        if (inside) QueryCursor(static_cast<int>(ToPage(x)), static_cast<int>(ToPage(y)));
    } else if (leave) {
        Command("Input.dispatchMouseEvent", std::move(params));
        if (!tooltip_.empty()) {
            tooltip_.clear();
            TellTooltip();
        }
    } else {
        Command("Input.dispatchMouseEvent", std::move(params), CaretAfterInput());  // a click may move it
    }
    return true;
}

bool WebView::ReleaseHeldButtons()
{
    Record({{"kind", "mouse"}, {"message", WM_CAPTURECHANGED}, {"held", buttonsDown_}});
    if (session_.empty() || !buttonsDown_) return false;
    // The host lost the mouse (another window took it): a drag the page runs
    // ends where the pointer was last, as when the button comes up.
    static const struct {
        unsigned bit;
        const char* name;
    } kButtons[] = {{MK_LBUTTON, "left"}, {MK_RBUTTON, "right"}, {MK_MBUTTON, "middle"}};
    for (const auto& b : kButtons) {
        if (!(buttonsDown_ & b.bit)) continue;
        buttonsDown_ &= ~b.bit;
        Command("Input.dispatchMouseEvent", {{"type", "mouseReleased"}, {"x", lastPointer_.x}, {"y", lastPointer_.y},
                                             {"button", b.name}, {"buttons", 0}, {"clickCount", clickCount_},
                                             {"modifiers", 0}});
    }
    return true;
}

void WebView::QueryCursor(int x, int y)
{
    if (cursorQueryBusy_) {
        cursorX_ = x;  // asked again when the running question is answered
        cursorY_ = y;
        return;
    }
    cursorQueryBusy_ = true;
    cursorX_ = cursorY_ = -1;
    Engine* engine = &engine_;
    int serial = serial_;
    Ask(CursorQuery(x, y), json::object(), [engine, serial](const json& result, const std::string&) {
        WebView* view = LiveView(engine, serial);
        if (!view) return;
        view->cursorQueryBusy_ = false;
        if (result.is_object() && result.contains("result") && result["result"].is_object()) {
            // [cursor type, the title of the element under the pointer]
            const json& value = result["result"].value("value", json());
            if (value.is_array() && value.size() == 2 && value[0].is_number_integer() &&
                value[0].get<int>() != view->cursor_) {
                view->cursor_ = value[0].get<int>();
                view->TellCursor();
            }
            if (value.is_array() && value.size() == 2 && value[1].is_string()) {
                std::wstring title = qb::Utf8ToWide(value[1].get<std::string>());
                if (title != view->tooltip_) {
                    view->tooltip_ = std::move(title);
                    view->TellTooltip();
                }
            }
        }
        if (view->cursorX_ >= 0) view->QueryCursor(view->cursorX_, view->cursorY_);
    });
}

// The last answer, at once: a page that is slow or spins never holds up the
// window. A different answer later reaches the host through its listener.
int WebView::CursorType() { return cursor_; }

void WebView::TellCursor()
{
    Engine* engine = &engine_;
    int serial = serial_;
    // From the message loop, never from inside a wait.
    engine_.Post([engine, serial] {
        WebView* view = LiveView(engine, serial);
        if (view && view->cursorChanged) view->cursorChanged(view, view->cursorChangedParam, view->cursor_);
    });
}

void WebView::QueryCaret()
{
    if (session_.empty()) return;
    if (caretQueryBusy_) {
        caretAgain_ = true;
        return;
    }
    caretQueryBusy_ = true;
    caretAgain_ = false;
    Engine* engine = &engine_;
    int serial = serial_;
    Ask(CaretQuery(), json::object(), [engine, serial](const json& result, const std::string&) {
        WebView* view = LiveView(engine, serial);
        if (!view) return;
        view->caretQueryBusy_ = false;
        if (result.is_object() && result.contains("result") && result["result"].is_object()) {
            const json& value = result["result"].value("value", json());
            if (value.is_array() && value.size() == 4) {
                // The page tells its own pixels; the host wants the view's.
                int v[4] = {};
                for (int i = 0; i < 4; ++i) {
                    double d = value[i].is_number() ? value[i].get<double>() : 0;
                    v[i] = d > -1e6 && d < 1e6 ? view->FromPage(d) : 0;
                }
                if (value[2].is_number() && value[2].get<double>() > 0) v[2] = std::max(v[2], 1);
                wkeRect caret{v[0], v[1], v[2], v[3]};
                if (caret.x != view->caret_.x || caret.y != view->caret_.y || caret.w != view->caret_.w ||
                    caret.h != view->caret_.h) {
                    view->caret_ = caret;
                    view->TellCaret();
                }
            }
        }
        if (view->caretAgain_) view->QueryCaret();
    });
}

DevToolsClient::ReplyHandler WebView::CaretAfterInput()
{
    // The engine answers an input event once the page has handled it: only
    // then does the caret stand where the input put it.
    Engine* engine = &engine_;
    int serial = serial_;
    return [engine, serial](const json&, const std::string& error) {
        WebView* view = LiveView(engine, serial);
        if (view && error.empty()) view->QueryCaret();
    };
}

void WebView::TellCaret()
{
    Engine* engine = &engine_;
    int serial = serial_;
    engine_.Post([engine, serial] {
        WebView* view = LiveView(engine, serial);
        if (!view || !view->caretChanged) return;
        wkeRect caret = view->caret_;
        view->caretChanged(view, view->caretChangedParam, &caret);
    });
}

bool WebView::FireWheel(int x, int y, int delta, unsigned flags)
{
    Record({{"kind", "wheel"}, {"x", x}, {"y", y}, {"delta", delta}, {"flags", flags}});
    if (session_.empty()) return false;
    // A positive Windows delta scrolls up; the engine's positive deltaY scrolls down.
    SendWheel(x, y, 0, -delta, flags);
    return true;
}

bool WebView::FireHorizontalWheel(int x, int y, int delta, unsigned flags)
{
    Record({{"kind", "hwheel"}, {"x", x}, {"y", y}, {"delta", delta}, {"flags", flags}});
    if (session_.empty()) return false;
    // Both count a positive delta to the right.
    SendWheel(x, y, delta, 0, flags);
    return true;
}

void WebView::SendWheel(int x, int y, int deltaX, int deltaY, unsigned flags)
{
    Command("Input.dispatchMouseEvent",
            {{"type", "mouseWheel"}, {"x", x}, {"y", y}, {"deltaX", deltaX}, {"deltaY", deltaY},
             {"modifiers", MouseModifiers(flags)}},
            CaretAfterInput());  // scrolling moves it
}

void WebView::TellTooltip()
{
    Engine* engine = &engine_;
    int serial = serial_;
    // From the message loop, as the cursor is.
    engine_.Post([engine, serial] {
        WebView* view = LiveView(engine, serial);
        if (!view || !view->tooltipChanged) return;
        std::wstring text = view->tooltip_;
        view->tooltipChanged(view, view->tooltipChangedParam, text.c_str());
    });
}

bool WebView::FireKey(const char* kind, unsigned code, unsigned flags, bool systemKey)
{
    Record({{"kind", "key"}, {"event", kind}, {"code", code}, {"flags", flags}, {"system", systemKey}});
    if (session_.empty()) return false;
    lastUsedAt_ = GetTickCount64();
    int modifiers = CurrentModifiers();
    std::string event = kind;
    if (event == "press") {
        // Characters come one UTF-16 unit at a time: a pair is sent whole.
        wchar_t c = static_cast<wchar_t>(code);
        std::wstring text;
        if (c >= 0xD800 && c <= 0xDBFF) {
            highSurrogate_ = c;
            return true;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (!highSurrogate_) return true;
            text = {highSurrogate_, c};
        } else if (c == L'\r' || (c >= 0x20 && c != 0x7F)) {
            text = std::wstring(1, c);
        }
        highSurrogate_ = 0;
        if (text.empty()) return true;  // control characters: their key events did the work
        std::string utf8 = qb::WideToUtf8(text);
        Command("Input.dispatchKeyEvent",
                {{"type", "char"}, {"text", utf8}, {"unmodifiedText", utf8}, {"key", utf8}, {"modifiers", modifiers}},
                CaretAfterInput());
        return true;
    }
    bool extended = (flags & KF_EXTENDED) != 0;
    KeyNames names = NamesOfVirtualKey(code, extended, (modifiers & 8) != 0);
    json params = {{"type", event == "down" ? "rawKeyDown" : "keyUp"},
                   {"windowsVirtualKeyCode", code},
                   {"nativeVirtualKeyCode", code},
                   {"modifiers", modifiers},
                   {"autoRepeat", (flags & KF_REPEAT) != 0},
                   {"isKeypad", names.keypad},
                   {"isSystemKey", systemKey}};
    if (!names.key.empty()) params["key"] = names.key;
    if (!names.code.empty()) params["code"] = names.code;
    if (names.keypad) params["location"] = 3;
    if (event == "down")
        Command("Input.dispatchKeyEvent", std::move(params), CaretAfterInput());
    else
        Command("Input.dispatchKeyEvent", std::move(params));
    return true;
}

void WebView::SetFocus(bool focused)
{
    if (focused_ == focused) return;
    focused_ = focused;
    Record({{"kind", "focus"}, {"focused", focused}});
    if (focused) QueryCaret();
}

// The last answer, at once, and a fresh question: a different answer reaches
// the host through its listener, which moves the input method's windows.
wkeRect WebView::CaretRect()
{
    QueryCaret();
    return caret_;
}

} // namespace qbwke
