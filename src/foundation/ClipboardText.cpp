/*
 * Moves Unicode text between the program and the Windows clipboard, converting line ends on the
 * way. Small owner classes close the clipboard, free global memory and unlock it on every return
 * path, so their scopes and order of declaration set the order of cleanup. Writing fills a memory
 * block first and opens the clipboard only afterwards; reading copies the text out while the
 * clipboard is still open.
 */
#include "foundation/ClipboardText.h"

#include <cstring>

namespace qb {
namespace {

// Another program may hold the clipboard for a moment; a few short tries.
constexpr int kOpenTries = 5;
constexpr DWORD kOpenPauseMs = 10;

class OpenedClipboard {
public:
    explicit OpenedClipboard(HWND owner)
    {
        for (int i = 0; i < kOpenTries && !open_; ++i) {
            // No pause before the first try, so five failed tries cost four pauses, about 40 ms.
            if (i) Sleep(kOpenPauseMs);
            open_ = OpenClipboard(owner) != FALSE;
        }
    }
    ~OpenedClipboard()
    {
        if (open_) CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    explicit operator bool() const { return open_; }

private:
    bool open_ = false;
};

// Global memory freed unless the clipboard took it.
class GlobalBlock {
public:
    // SetClipboardData requires memory allocated as moveable, which is why the block has to be
    // locked to get an address.
    explicit GlobalBlock(size_t bytes) : memory_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
    ~GlobalBlock()
    {
        if (memory_) GlobalFree(memory_);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    HGLOBAL get() const { return memory_; }
    void release() { memory_ = nullptr; }

private:
    HGLOBAL memory_;
};

// A locked global block, unlocked when done.
class LockedBlock {
public:
    explicit LockedBlock(HGLOBAL memory) : memory_(memory), data_(memory ? GlobalLock(memory) : nullptr) {}
    ~LockedBlock()
    {
        if (data_) GlobalUnlock(memory_);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    void* data() const { return data_; }

private:
    HGLOBAL memory_;
    void* data_;
};

} // namespace

std::wstring WithLfLineEnds(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\r') {
            out += text[i];
            continue;
        }
        out += L'\n';
        // Skips the LF of a CR LF pair, so the pair gives one line end; CR CR LF gives two.
        if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    }
    return out;
}

std::wstring WithCrLfLineEnds(const std::wstring& text)
{
    // Reducing to LF first keeps an existing CR LF from becoming CR CR LF.
    std::wstring lf = WithLfLineEnds(text), out;
    out.reserve(lf.size());
    for (wchar_t c : lf) {
        if (c == L'\n') out += L'\r';
        out += c;
    }
    return out;
}

bool SetClipboardText(HWND owner, const std::wstring& text)
{
    std::wstring windowsText = WithCrLfLineEnds(text);
    // Counts the terminating zero: "a\nb" grows to four characters, so 5 × 2 = 10 bytes.
    size_t bytes = (windowsText.size() + 1) * sizeof(wchar_t);
    GlobalBlock block(bytes);
    if (!block.get()) return false;
    {
        // The inner scope unlocks the block before the clipboard receives it.
        LockedBlock locked(block.get());
        if (!locked.data()) return false;
        std::memcpy(locked.data(), windowsText.c_str(), bytes);
    }
    OpenedClipboard clipboard(owner);
    if (!clipboard || !EmptyClipboard()) return false;
    if (!SetClipboardData(CF_UNICODETEXT, block.get())) return false;
    // Must follow the successful hand-over: without it the destructor would free memory that now
    // belongs to the clipboard.
    block.release();  // the clipboard owns it now
    return true;
}

bool GetClipboardText(HWND owner, std::wstring& text)
{
    text.clear();
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return false;
    OpenedClipboard clipboard(owner);
    if (!clipboard) return false;
    HGLOBAL memory = GetClipboardData(CF_UNICODETEXT);
    if (!memory) return false;
    // Declared after `clipboard`, so it is unlocked before the clipboard closes; the handle
    // belongs to the clipboard and is not freed here.
    LockedBlock locked(memory);
    if (!locked.data()) return false;
    // The block may be larger than its text, never trusted to hold a zero.
    size_t capacity = GlobalSize(memory) / sizeof(wchar_t);
    const wchar_t* data = static_cast<const wchar_t*>(locked.data());
    text = WithLfLineEnds(std::wstring(data, wcsnlen(data, capacity)));
    return true;
}

} // namespace qb
