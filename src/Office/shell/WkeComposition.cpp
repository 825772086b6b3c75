#include "Office/shell/WkeComposition.h"

#include <algorithm>
#include <vector>

namespace {

WkeComposition::StringReader g_reader = nullptr;

// Longest composition or result taken from an input method.
constexpr LONG kMaxBytes = 64 * 1024;

LONG ReadRaw(HIMC imc, DWORD index, LPVOID buffer, DWORD bytes)
{
    return g_reader ? g_reader(imc, index, buffer, bytes) : ImmGetCompositionStringW(imc, index, buffer, bytes);
}

// The bytes of one of the context's strings (UTF-16 text, or one attribute
// byte per character); empty when there is none or it cannot be read.
std::vector<BYTE> ReadBytes(HIMC imc, DWORD index)
{
    LONG size = ReadRaw(imc, index, nullptr, 0);
    if (size <= 0 || size > kMaxBytes) return {};
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    LONG got = ReadRaw(imc, index, bytes.data(), static_cast<DWORD>(bytes.size()));
    if (got <= 0) return {};
    bytes.resize(static_cast<size_t>(std::min(got, size)));
    return bytes;
}

std::wstring ReadText(HIMC imc, DWORD index)
{
    std::vector<BYTE> bytes = ReadBytes(imc, index);
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
    return text;
}

} // namespace

void WkeComposition::SetStringReader(StringReader reader) { g_reader = reader; }

void WkeComposition::Selection(const std::string& attributes, int length, int cursor, int& start, int& end)
{
    // The clause the person is converting, as the input method marks it.
    auto target = [](char a) { return a == ATTR_TARGET_CONVERTED || a == ATTR_TARGET_NOTCONVERTED; };
    int n = std::min(length, static_cast<int>(attributes.size()));
    int first = 0;
    while (first < n && !target(attributes[static_cast<size_t>(first)])) ++first;
    if (first < n) {
        int last = first;
        while (last < n && target(attributes[static_cast<size_t>(last)])) ++last;
        start = first;
        end = last;
        return;
    }
    start = end = cursor < 0 || cursor > length ? length : cursor;
}

bool WkeComposition::RepeatsResult(wchar_t c)
{
    if (pending_.empty()) return false;
    if (pending_[0] != c) {
        pending_.clear();
        return false;
    }
    pending_.erase(0, 1);
    return true;
}

bool WkeComposition::OnMessage(HWND host, wkeWebView view, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WkeApi& api = Wke();
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        pending_.clear();
        return false;  // the control puts the input method's windows at the caret
    case WM_IME_COMPOSITION:
        if (!api.wkeSetComposition || !api.wkeCommitComposition || !api.wkeCancelComposition) return false;
        OnComposition(host, view, lParam);
        // Not passed on: the system would turn a result into characters again.
        return true;
    case WM_IME_ENDCOMPOSITION:
        if (shown_ && api.wkeCancelComposition) api.wkeCancelComposition(view);
        shown_ = false;
        return api.wkeCancelComposition != nullptr;
    case WM_IME_CHAR:
        // A result an input method hands over as characters only arrives once
        // as well: typed here, and not made into WM_CHAR by the system.
        if (!RepeatsResult(static_cast<wchar_t>(wParam)) && api.wkeFireKeyPressEvent)
            api.wkeFireKeyPressEvent(view, static_cast<unsigned>(wParam), 0, false);
        return true;
    case WM_CHAR:
        return RepeatsResult(static_cast<wchar_t>(wParam));
    case WM_KEYDOWN:
        // A new key: what comes now is the person's, not a result's echo.
        if (wParam != VK_PROCESSKEY) pending_.clear();
        return false;
    default:
        return false;
    }
}

void WkeComposition::OnComposition(HWND host, wkeWebView view, LPARAM lParam)
{
    const WkeApi& api = Wke();
    ImeContext imc(host);
    bool committed = false;
    if (lParam & GCS_RESULTSTR) {
        std::wstring result = ReadText(imc.get(), GCS_RESULTSTR);
        if (!result.empty()) {
            api.wkeCommitComposition(view, result.c_str());
            committed = true;
            shown_ = false;
            pending_ = result;
        }
    }
    if (lParam & GCS_COMPSTR) {
        std::wstring text = ReadText(imc.get(), GCS_COMPSTR);
        if (!text.empty()) {
            std::vector<BYTE> attributes = (lParam & GCS_COMPATTR) ? ReadBytes(imc.get(), GCS_COMPATTR)
                                                                  : std::vector<BYTE>();
            LONG cursor = (lParam & GCS_CURSORPOS) ? ReadRaw(imc.get(), GCS_CURSORPOS, nullptr, 0) : -1;
            int start = 0, end = 0;
            Selection(std::string(attributes.begin(), attributes.end()), static_cast<int>(text.size()),
                      static_cast<int>(cursor), start, end);
            api.wkeSetComposition(view, text.c_str(), start, end);
            shown_ = true;
            return;
        }
    }
    // The composition was emptied or taken back.
    if (shown_ && !committed) api.wkeCancelComposition(view);
    shown_ = false;
}

void WkeComposition::Cancel(HWND host, wkeWebView view)
{
    pending_.clear();
    if (!shown_) return;
    shown_ = false;
    if (Wke().wkeCancelComposition) Wke().wkeCancelComposition(view);
    ImeContext imc(host);
    if (imc.get()) ImmNotifyIME(imc.get(), NI_COMPOSITIONSTR, CPS_CANCEL, 0);
}
