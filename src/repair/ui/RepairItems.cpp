/*
 * Builds the quick and hand rows from markup layouts and switches their parts on and off as the
 * repair state changes. Build must succeed before a row is added to the page: it looks up the
 * parts, hands the loaded body to the row and registers the row for notifications. After that
 * SetState alone decides what is visible. Clicks are left to the page, which recognises a row by
 * the id stored in its button's tag.
 */
#include "repair/ui/RepairItems.h"

namespace qb::repair {

namespace {
// Lets a layout omit a part: lookups that found nothing are skipped here.
void Show(CControlUI* control, bool visible)
{
    if (control) control->SetVisible(visible);
}
} // namespace

CQuickRepairItem::CQuickRepairItem(CPaintManagerUI* manager, int id, std::wstring title, std::wstring description)
    : manager_(manager), id_(id), title_(std::move(title)), description_(std::move(description))
{
}

bool CQuickRepairItem::Build()
{
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> body = builder.Create(L"QuickRepairItem.xml", manager_);
    if (!body) return false;
    // These pointers do not own anything. They are taken before the body is moved into the row,
    // which keeps the controls alive from then on.
    logoStart_ = body->FindSubControl(L"statusLogoStart");
    logoFinish_ = body->FindSubControl(L"statuslogoFinish");
    logoHand_ = body->FindSubControl(L"statuslogoHand");
    logoFail_ = body->FindSubControl(L"statuslogoFail");
    title_label_ = body->FindSubControl(L"ItemTitle");
    description_label_ = body->FindSubControl(L"ItemDescription");
    tipRepair_ = body->FindSubControl(L"ItemTipRepair");
    tipHand_ = body->FindSubControl(L"ItemTipHand");
    button_ = body->FindSubControl(L"ItemBtnRepairQ");
    if (title_label_) title_label_->SetText(title_);
    if (description_label_) description_label_->SetText(description_);
    if (button_) button_->SetTag(static_cast<UINT_PTR>(id_));
    SetState(kQuickWaiting);
    Add(std::move(body));
    notifier_ = manager_->AddNotifier(this);
    return true;
}

// Sets every part on each call, so the states may follow in any order, such as failed back to
// waiting on a retry. The button appears only for a failed row.
void CQuickRepairItem::SetState(int state)
{
    state_ = state;
    Show(logoStart_, state == kQuickWaiting || state == kQuickRepairing);
    Show(logoFinish_, state == kQuickDone);
    Show(logoFail_, state == kQuickFailed);
    Show(logoHand_, false);
    Show(tipHand_, false);
    Show(tipRepair_, state == kQuickRepairing || state == kQuickDone);
    if (tipRepair_ && state == kQuickRepairing) tipRepair_->SetText(L"正在修复");
    if (tipRepair_ && state == kQuickDone) tipRepair_->SetText(L"修复完成");
    Show(button_, state == kQuickFailed);
}

CHandRepairItem::CHandRepairItem(CPaintManagerUI* manager, int id, std::wstring title, std::wstring actionText,
                                 std::wstring retryText, std::wstring successText)
    : manager_(manager), id_(id), title_(std::move(title)), actionText_(std::move(actionText)),
      retryText_(std::move(retryText)), successText_(std::move(successText))
{
}

// Does not call SetState: a new row starts as ready with the visibility its layout gives, and only
// the button text is filled in. A heading uses another layout and keeps its button, progress and
// tip pointers null.
bool CHandRepairItem::Build()
{
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> body = builder.Create(IsHeading() ? L"HandRepairTitle.xml" : L"HandRepairItem.xml", manager_);
    if (!body) return false;
    title_label_ = body->FindSubControl(L"ItemTitle");
    if (title_label_) title_label_->SetText(title_);
    if (!IsHeading()) {
        button_ = body->FindSubControl(L"ItemBtnRepairH");
        progress_ = body->FindSubControl(L"ItemProgress");
        tipRepair_ = body->FindSubControl(L"ItemTipRepair");
        if (button_) {
            button_->SetText(actionText_);
            button_->SetTag(static_cast<UINT_PTR>(id_));
        }
    }
    Add(std::move(body));
    notifier_ = manager_->AddNotifier(this);
    return true;
}

void CHandRepairItem::SetState(int state)
{
    if (IsHeading()) return;
    state_ = state;
    Show(progress_, state == kHandRepairing);
    Show(tipRepair_, state == kHandSucceeded);
    if (tipRepair_ && state == kHandSucceeded) tipRepair_->SetText(successText_);
    // The button gives way to the progress part during a fix and stays hidden after success. After
    // a failure it returns with the retry text, which for id 9 also changes what the next click
    // does.
    Show(button_, state == kHandReady || state == kHandFailed);
    if (button_ && state == kHandReady) button_->SetText(actionText_);
    if (button_ && state == kHandFailed) button_->SetText(retryText_);
}

void CHandRepairItem::Notify(TNotifyUI&)
{
    // Clicks and text changes of the row are the page's business.
}

} // namespace qb::repair
