#pragma once
// The rows of the repair page: a quick row follows the worker through its
// four states; a hand row is a heading (id 0) or a fix with its own button.
#include <string>

#include "toolkit/Markup.h"

namespace qb::repair {

using namespace qbui;

enum QuickItemState { kQuickWaiting = 0, kQuickRepairing = 1, kQuickDone = 2, kQuickFailed = 3 };
enum HandItemState { kHandReady = 0, kHandRepairing = 1, kHandSucceeded = 2, kHandFailed = 3 };

class CQuickRepairItem : public CHorizontalLayoutUI, public CNotifyPump, public INotifyUI {
public:
    CQuickRepairItem(CPaintManagerUI* manager, int id, std::wstring title, std::wstring description);
    // Loads "QuickRepairItem.xml" into the row; false when the layout is missing.
    bool Build();
    void SetState(int state);
    int GetId() const { return id_; }
    int GetRepairState() const { return state_; }
    void Notify(TNotifyUI&) override {}  // the page handles the row's button

private:
    CPaintManagerUI* manager_;
    int id_;
    std::wstring title_, description_;
    int state_ = kQuickWaiting;
    CControlUI* logoStart_ = nullptr;
    CControlUI* logoFinish_ = nullptr;
    CControlUI* logoHand_ = nullptr;
    CControlUI* logoFail_ = nullptr;
    CControlUI* title_label_ = nullptr;
    CControlUI* description_label_ = nullptr;
    CControlUI* tipRepair_ = nullptr;
    CControlUI* tipHand_ = nullptr;
    CControlUI* button_ = nullptr;
    Registration notifier_;
};

class CHandRepairItem : public CHorizontalLayoutUI, public CNotifyPump, public INotifyUI {
public:
    CHandRepairItem(CPaintManagerUI* manager, int id, std::wstring title, std::wstring actionText, std::wstring retryText,
                    std::wstring successText);
    bool Build();
    void SetState(int state);
    int GetId() const { return id_; }
    int GetRepairState() const { return state_; }
    bool IsHeading() const { return id_ == 0; }
    CControlUI* Button() const { return button_; }
    void Notify(TNotifyUI& msg) override;

private:
    CPaintManagerUI* manager_;
    int id_;
    std::wstring title_, actionText_, retryText_, successText_;
    int state_ = kHandReady;
    CControlUI* title_label_ = nullptr;
    CControlUI* button_ = nullptr;
    CControlUI* progress_ = nullptr;
    CControlUI* tipRepair_ = nullptr;
    Registration notifier_;
};

} // namespace qb::repair
