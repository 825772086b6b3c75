#pragma once
// A host window of the first layout vocabulary, built from a layout resource
// such as "LAYOUT:XML_MAINWND": a <host> element with the window's attributes
// holding one <root> element with the element tree.
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/App.h"
#include "toolkit/HostCore.h"

namespace qbui {

class SHostWnd : public SHostCore {
public:
    explicit SHostWnd(const std::wstring& layoutRef);
    ~SHostWnd() override;

    // Creates the window from the layout; position and size 0 take the
    // layout's size. Null (logged) when the layout cannot be loaded or built.
    HWND Create(HWND owner, int x = 0, int y = 0, int cx = 0, int cy = 0);
    HWND Create(HWND owner, DWORD style, DWORD exStyle, int x, int y, int cx, int cy);

    // Event handlers by sender name and event id, run after the sender's own
    // subscribers; the event is marked handled.
    void OnEvent(const std::wstring& senderName, int eventId, std::function<void(EventArgs&)> handler);
    void OnClick(const std::wstring& senderName, std::function<void()> handler);

    // ISwndContainer
    UiResources& Resources() override;
    const ElementFactory& Vocabulary() override;

protected:
    // Messages before the toolkit's handling: return true with `result` set
    // to stop there (a message map of the window class).
    virtual bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // All events of the tree that the senders did not handle. The default runs
    // the handlers registered with OnEvent/OnClick.
    virtual bool OnFireEvent(EventArgs& e);

    bool PreProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool OnHostEvent(EventArgs& e) override;
    void OnHostCreated() override;

private:
    bool ApplyHostAttributes(const XmlNode& host);

    std::wstring layoutRef_;
    XmlDoc layout_;
    bool built_ = false;
    struct Handler {
        std::wstring sender;
        int eventId;
        std::function<void(EventArgs&)> run;
    };
    std::vector<Handler> handlers_;
};

} // namespace qbui
