#pragma once
// A page's dialog (alert, confirm, prompt, or the question before it is
// left) as a window of our toolkit owned by the main window: the page's host
// as its title, the page's text, a field for a prompt, OK and Cancel.
//
// It is modal for its tab only: the page behind it waits for the answer, but
// the main window, the other tabs and their pages go on working, and the
// dialog hides while another tab is shown. Return answers OK (Cancel when it
// has the focus), Esc and Alt+F4 Cancel; Tab moves between the field and the
// buttons.
#include "Office/shell/WkeBinding.h"
#include "toolkit/HostWnd.h"

#include <functional>
#include <string>

class CPageDialog : public qbui::SHostWnd {
public:
    using Answered = std::function<void(bool accept, const std::wstring& text)>;

    CPageDialog(const wkeJSDialog& dialog, Answered answered);
    ~CPageDialog() override;

    // Creates the window over `owner`, hidden; false when it cannot be made.
    bool Open(HWND owner);
    // Shown (and active) while its tab is the one shown.
    void Show(bool shown);
    // Takes the window down without an answer (the page went away).
    void Dismiss();

    // "127.0.0.1:8080 显示" for a web address; a page without a host names itself.
    static std::wstring TitleFor(const std::wstring& pageUrl);

protected:
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void Finish(bool accept);

    wkeJSDialogKind kind_;
    std::wstring title_, message_, defaultText_;
    Answered answered_;
    bool finished_ = false;
    bool shown_ = false;
};
