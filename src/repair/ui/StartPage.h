#pragma once
// The first page: what the tool can repair and the two ways in.
#include "toolkit/Markup.h"

namespace qb::repair {

using namespace qbui;
class CMainFrame;

class CStartPage : public CHorizontalLayoutUI, public CNotifyPump, public INotifyUI {
public:
    CStartPage(CPaintManagerUI* manager, CMainFrame* owner) : manager_(manager), owner_(owner) {}
    bool Build();
    void OnClick(TNotifyUI& msg);
    void Notify(TNotifyUI&) override {}

private:
    CPaintManagerUI* manager_;
    CMainFrame* owner_;
    Registration notifier_;
};

} // namespace qb::repair
