#pragma once
// The input method's composition for a web view: the control reads the
// composition and result strings itself and hands them to the view, which
// shows the composition inline in the page's focused field; the committed
// text reaches the page once (the characters the system would make of the
// result afterwards are dropped).
#include "Office/shell/WkeBinding.h"

#include <imm.h>

#include <string>

// A window's input context for the length of a scope.
class ImeContext {
public:
    explicit ImeContext(HWND host) : host_(host), imc_(host ? ImmGetContext(host) : nullptr) {}
    ~ImeContext()
    {
        if (imc_) ImmReleaseContext(host_, imc_);
    }
    ImeContext(const ImeContext&) = delete;
    ImeContext& operator=(const ImeContext&) = delete;
    HIMC get() const { return imc_; }

private:
    HWND host_;
    HIMC imc_;
};

class WkeComposition {
public:
    // What the control asks of the input context; ImmGetCompositionStringW
    // unless a test puts a stand-in here (no input method runs under a test).
    using StringReader = LONG(WINAPI*)(HIMC imc, DWORD index, LPVOID buffer, DWORD bytes);
    static void SetStringReader(StringReader reader);

    // Handles the composition's messages (and the characters that would
    // repeat a result); false for every other message, which goes on.
    bool OnMessage(HWND host, wkeWebView view, UINT message, WPARAM wParam, LPARAM lParam);
    // The view lost focus: the composition is taken away, and the input
    // method told to drop it.
    void Cancel(HWND host, wkeWebView view);

    // The selection of a composition: the target clause the input method
    // marks in its attributes, else the caret at `cursor` (the end when < 0).
    static void Selection(const std::string& attributes, int length, int cursor, int& start, int& end);

private:
    void OnComposition(HWND host, wkeWebView view, LPARAM lParam);
    // True when the character repeats the start of the result just committed.
    bool RepeatsResult(wchar_t c);

    bool shown_ = false;     // a composition is shown in the page
    std::wstring pending_;   // committed characters that may still come as characters
};
