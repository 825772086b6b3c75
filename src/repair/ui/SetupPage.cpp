/*
 * Drives the repair page: a quick run over all rows on a worker thread, and single hand fixes
 * called directly on the UI thread. Clicks start, cancel or repeat a run; the worker's messages
 * come back through MessageHandler, which updates the rows, the bar's speed and the page state.
 * Two window timers add the motion: one moves the progress bar, the other shows hand results after
 * a short delay. The page state selects the look of the button and the heading, and what the next
 * click on the main button means.
 */
#include "repair/ui/SetupPage.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "foundation/Text.h"
#include "repair/actions/RepairActions.h"
#include "repair/ui/MainFrame.h"
#include "repair/ui/RepairCatalogue.h"
#include "repair/ui/UpdateWnd.h"

namespace qb::repair {

namespace {

bool SameName(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

// The image holds three 80 by 30 pictures stacked vertically: the normal one at 0 to 30, the hot
// one at 30 to 60 and the pushed one at 60 to 90.
void ApplyImageSet(CControlUI* button, const wchar_t* file)
{
    const wchar_t* sources[3] = {L"0,0,80,30", L"0,30,80,60", L"0,60,80,90"};
    const wchar_t* attributes[3] = {L"normalimage", L"hotimage", L"pushedimage"};
    for (int i = 0; i < 3; ++i)
        button->SetAttribute(attributes[i], std::wstring(L"file='") + file + L"' source='" + sources[i] + L"'");
}

} // namespace

CSetupPage::CSetupPage(CPaintManagerUI* manager, CMainFrame* owner) : manager_(manager), owner_(owner) {}

// Drops the run's remaining messages and its timer while the page still exists. It does not wait
// for the worker, which may be inside a fix.
CSetupPage::~CSetupPage() { StopRun(); }

HWND CSetupPage::OwnerHwnd() const { return owner_ ? owner_->GetHWND() : nullptr; }

bool CSetupPage::Build()
{
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> body = builder.Create(L"setup_page.xml", manager_);
    if (!body) return false;
    quickPage_ = body->FindSubControl(L"QuickRepairPage");
    handPage_ = body->FindSubControl(L"HandRepairPage");
    btnRepair_ = body->FindSubControl(L"btnRepair");
    CControlUI* bar = body->FindSubControl(L"progress");
    // The class is checked before the cast; a control of another class leaves the pointer null,
    // and the progress code then does nothing.
    progress_ = bar && bar->IsClass(CProgressUI::ClassName()) ? static_cast<CProgressUI*>(bar) : nullptr;
    const wchar_t* marks[4] = {L"RepairDoing", L"RepairCancel", L"RepairFinish", L"RepairHand"};
    const wchar_t* centres[4] = {L"top_center_doing", L"top_center_cancel", L"top_center_finish", L"top_center_hand"};
    for (int i = 0; i < 4; ++i) {
        marks_[i] = body->FindSubControl(marks[i]);
        centres_[i] = body->FindSubControl(centres[i]);
    }
    partialCentre_ = body->FindSubControl(L"top_center_partial");
    partialHint_ = body->FindSubControl(L"partial_hint");
    Add(std::move(body));
    // Comes after the lookups, because ApplyLook returns at once without the button and would
    // leave the marks unset.
    SetPageState(kPageReady);
    notifier_ = manager_->AddNotifier(this);
    OnNotify(L"click", [this](TNotifyUI& m) { OnClick(m); });
    return true;
}

// The state indexes the tables in ApplyLook directly, so it must stay within their five entries.
void CSetupPage::SetPageState(int state)
{
    pageState_ = state;
    ApplyLook();
}

void CSetupPage::ApplyLook()
{
    if (!btnRepair_) return;
    static const wchar_t* const kTexts[5] = {L"修复", L"取消", L"重新修复", L"重新修复", L"返回"};
    // Which mark and centre group each state shows: doing, doing, cancel, finish, hand.
    static const int kShown[5] = {0, 0, 1, 2, 3};
    static const wchar_t* const kMarks[4] = {L"RepairDoing", L"RepairCancel", L"RepairFinish", L"RepairHand"};
    static const wchar_t* const kCentres[4] = {L"top_center_doing", L"top_center_cancel", L"top_center_finish",
                                               L"top_center_hand"};
    const bool retryLook = pageState_ == kPageCancelled || pageState_ == kPageFinished;
    const wchar_t* images = retryLook ? L"RepairRetry.png" : L"RepairCancel.png";
    const wchar_t* colour = retryLook ? L"#FFFFFFFF" : L"#FF222222";
    btnRepair_->SetText(kTexts[pageState_]);
    ApplyImageSet(btnRepair_, images);
    btnRepair_->SetAttribute(L"textcolor", colour);
    // Finished with failed rows: the warning mark and a heading that says so.
    const int failed = pageState_ == kPageFinished && partialCentre_ ? FailedQuickRows() : 0;
    // With two failed rows in a finished run, the mark is 1 (the cancel mark), all four normal
    // centres are hidden, and the partial centre shows with a hint starting with 2. If the layout
    // has no partial centre, failures count as 0 and the normal finish look is used.
    const int mark = failed ? 1 : kShown[pageState_];
    for (int i = 0; i < 4; ++i) {
        if (marks_[i]) marks_[i]->SetVisible(i == mark);
        if (centres_[i]) centres_[i]->SetVisible(!failed && i == kShown[pageState_]);
    }
    if (partialCentre_) partialCentre_->SetVisible(failed > 0);
    if (failed && partialHint_) partialHint_->SetText(std::to_wstring(failed) + L" 项未修复，请点击该项的“手动修复”。");
    qb::DebugLog(L"repair: page state %d: button \"%ls\" %ls %ls, shows %ls and %ls", pageState_, kTexts[pageState_],
                 images, colour, kMarks[mark], failed ? L"top_center_partial" : kCentres[kShown[pageState_]]);
}

int CSetupPage::FailedQuickRows() const
{
    return static_cast<int>(std::count_if(quickItems_.begin(), quickItems_.end(),
                                          [](const CQuickRepairItem* item) { return item->GetRepairState() == kQuickFailed; }));
}

// Builds the rows once and keeps them for later runs. They sit 40 apart from y = 15, so the
// fourteenth is at 535, within a page height of 14 * 45 - 30 = 600. A row whose layout fails to
// load leaves no gap and is not run either, since StartRun takes its ids from this list.
void CSetupPage::BuildQuickItems()
{
    if (!quickItems_.empty() || !quickPage_) return;
    int y = 15;
    for (const auto& entry : kQuickRepairCatalogue) {
        auto item = MakeControl<CQuickRepairItem>(manager_, entry.id, entry.title, entry.description);
        if (!item->Build()) continue;
        item->SetAttribute(L"float", L"true");
        item->SetAttribute(L"pos", L"10," + std::to_wstring(y));
        item->SetAttribute(L"width", L"450");
        item->SetAttribute(L"height", L"45");
        quickItems_.push_back(quickPage_->Add(std::move(item)));
        y += 40;
    }
    quickPage_->SetAttribute(L"height", std::to_wstring(static_cast<int>(quickItems_.size()) * 45 - 30));
}

void CSetupPage::BuildHandItems()
{
    if (!handPage_) return;
    int y = 0;
    for (const auto& entry : kHandRepairCatalogue) {
        auto item = MakeControl<CHandRepairItem>(manager_, entry.id, entry.title, entry.actionText, entry.retryText,
                                                 entry.successText);
        if (!item->Build()) continue;
        // A heading takes 20 of space above it and a fix 5, then each moves y on by 20. The first
        // heading is at 20, its first fix at 45 and the second at 70. All seventeen rows end at
        // 515, which gives a height of 555.
        y += item->IsHeading() ? 20 : 5;
        item->SetAttribute(L"float", L"true");
        item->SetAttribute(L"pos", L"10," + std::to_wstring(y));
        item->SetAttribute(L"width", L"450");
        item->SetAttribute(L"height", item->IsHeading() ? L"16" : L"20");
        y += 20;
        handItems_.push_back(handPage_->Add(std::move(item)));
    }
    handPage_->SetAttribute(L"height", std::to_wstring(y + 40));
}

void CSetupPage::EnterQuickRepair()
{
    if (handPage_) handPage_->SetVisible(false);
    if (quickPage_) quickPage_->SetVisible(true);
    // Must come before StartRun, which collects the ids of the rows built here.
    BuildQuickItems();
    StartRun();
}

void CSetupPage::EnterHandRepair()
{
    if (quickPage_) quickPage_->SetVisible(false);
    if (handPage_) handPage_->SetVisible(true);
    // A quick run still going would keep sending to rows the user no longer sees.
    if (pageState_ == kPageRunning) CancelRun();
    // Set after CancelRun, which would otherwise leave the page in the cancelled state and make
    // the button start a run instead of going back.
    SetPageState(kPageHand);
    // The rows exist from an earlier visit: they are reset rather than built a second time.
    if (handItems_.size() > 1) {
        for (auto* item : handItems_)
            if (!item->IsHeading()) item->SetState(kHandReady);
        return;
    }
    BuildHandItems();
}

void CSetupPage::StartRun()
{
    SetPageState(kPageRunning);
    speed_ = 0.0f;
    HWND hwnd = OwnerHwnd();
    // The timer is started before the worker, so the bar can move as soon as the first progress
    // message sets a speed.
    KillTimer(hwnd, kProgressTimer);
    SetTimer(hwnd, kProgressTimer, 100, nullptr);
    std::vector<int> ids;
    for (auto* item : quickItems_) ids.push_back(item->GetId());
    RepairFixes fixes = owner_ ? owner_->Fixes() : RepairFixes::System();
    // The worker gets its own copy of the fixes, so it never reaches through the page or the
    // frame, which may be gone before a fix ends. If no thread could be made, the cancelled state
    // offers the user a retry.
    if (!runner_.Start(hwnd, std::move(ids), [fixes](int id) { return RunQuickFix(fixes, id); }, pacing_)) {
        KillTimer(hwnd, kProgressTimer);
        SetPageState(kPageCancelled);
    }
}

// Does not block: the worker checks its stop flag before the next row, so a fix already under way
// runs to its end.
void CSetupPage::CancelRun()
{
    runner_.Cancel();
    speed_ = 0.0f;
    KillTimer(OwnerHwnd(), kProgressTimer);
    SetPageState(kPageCancelled);
}

// Goes further than CancelRun: the runner forgets its current run, so what the worker still tries
// to send is dropped. The page's look is left alone.
void CSetupPage::StopRun()
{
    runner_.Stop();
    KillTimer(OwnerHwnd(), kProgressTimer);
}

void CSetupPage::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender) return;
    const std::wstring& name = msg.pSender->GetName();
    if (SameName(name, L"btnRepair")) {
        switch (pageState_) {
        case kPageReady: StartRun(); break;
        case kPageRunning: CancelRun(); break;
        case kPageCancelled:
        case kPageFinished:
            // Clears the marks of the last run, so that its failed rows are not counted again.
            for (auto* item : quickItems_) item->SetState(kQuickWaiting);
            StartRun();
            break;
        case kPageHand:
            if (owner_) owner_->ShowStartPage();
            break;
        }
    } else if (SameName(name, L"ItemBtnRepairH")) {
        // The buttons of all hand rows share one name; the tag set in Build tells which row was
        // clicked.
        RunHandFix(static_cast<int>(msg.pSender->GetTag()));
    } else if (SameName(name, L"ItemBtnRepairQ")) {
        OnFailedQuickItem(static_cast<int>(msg.pSender->GetTag()));
    }
}

LRESULT CSetupPage::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (message != WM_REPAIR_PROGRESS && message != WM_REPAIR_ITEM_STATE && message != WM_REPAIR_DONE) return 0;
    // Set before the check below, so that a message from an ended run is also used up here.
    handled = true;
    if (!runner_.IsFromCurrentRun()) {  // a run that has been replaced or stopped
        qb::DebugLog(L"repair: message 0x%x of an ended run ignored", message);
        return 0;
    }
    switch (message) {
    case WM_REPAIR_PROGRESS: {
        qb::DebugLog(L"repair: progress target %d", static_cast<int>(wParam));
        if (!progress_) break;
        const int target = static_cast<int>(std::min<WPARAM>(wParam, 100));
        const int current = progress_->GetValue();
        // A new run first reports 0, so a bar left at 100 by the last one jumps back at once; only
        // forward moves are animated.
        if (target < current) {
            progress_->SetValue(target);
        } else {
            // Aims to cover the distance in about ten ticks: from 30 to 98 gives 6.8 per tick. The
            // minimum of 1 is needed because OnTimer cuts the value to a whole number: at 0.7 per
            // tick, 5 would become 5.7 and then 5 again, and the bar would stand still.
            speed_ = static_cast<float>((target - current) / 10.0);
            if (speed_ < 1.0f) speed_ = 1.0f;
        }
        break;
    }
    case WM_REPAIR_ITEM_STATE:
        qb::DebugLog(L"repair: quick row %d state %d", static_cast<int>(wParam), static_cast<int>(lParam));
        // Only the four known states, 0 to 3, reach the row.
        if (lParam < kQuickWaiting || lParam > kQuickFailed) break;
        if (CQuickRepairItem* item = FindQuickItem(static_cast<int>(wParam))) item->SetState(static_cast<int>(lParam));
        break;
    case WM_REPAIR_DONE:
        speed_ = 0.0f;
        KillTimer(OwnerHwnd(), kProgressTimer);
        // The same worker sent every row state before this message and waited for each to be
        // handled, so the count of failed rows is final here.
        SetPageState(kPageFinished);
        // Closes only the handle; the thread itself is still returning from its SendMessage call.
        runner_.ReleaseThread();
        break;
    }
    return 0;
}

void CSetupPage::OnTimer(UINT_PTR id)
{
    if (id == kProgressTimer) {
        if (!progress_) return;
        const int value = static_cast<int>(static_cast<float>(progress_->GetValue()) + speed_);
        progress_->SetValue(value);
        if (value >= 100) {
            speed_ = 0.0f;
            KillTimer(OwnerHwnd(), kProgressTimer);
        }
    } else if (id == kSettleTimer) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            // A tick can arrive while a fix is still running if that fix lets messages through, as
            // a modal prompt does. Its record then stays for a later tick.
            if (!it->done) {
                ++it;
                continue;
            }
            if (CHandRepairItem* item = FindHandItem(it->id)) item->SetState(it->result ? kHandSucceeded : kHandFailed);
            it = pending_.erase(it);
        }
        // The timer serves all pending rows and ends with the last of them.
        if (pending_.empty()) KillTimer(OwnerHwnd(), kSettleTimer);
    }
}

// Runs the fix on the UI thread but does not show the result itself: it records it in `pending_`,
// and the settle timer updates the row. That keeps the repairing look visible for a moment even
// when a fix returns at once.
void CSetupPage::RunHandFix(int id)
{
    CHandRepairItem* item = FindHandItem(id);
    if (!item || item->IsHeading()) return;
    const RepairFixes fixes = owner_ ? owner_->Fixes() : RepairFixes::System();
    auto call = [](const std::function<bool()>& fix) { return fix ? fix() : false; };
    // Opening the feedback has no result to show, so the row keeps its state.
    if (id == 10) {
        call(fixes.openFeedback);
        return;
    }
    if (id == 9) {
        // The button's text decides: the first click checks the files, and after a failure the
        // retry text leads to the online tool.
        const std::wstring text = item->Button() ? item->Button()->GetText() : std::wstring();
        if (text == L"去修复") {
            call(fixes.runOnlineRepairTool);
            return;
        }
        if (text != L"恢复缺失文件") return;
    }
    item->SetState(kHandRepairing);
    HWND hwnd = OwnerHwnd();
    // Restarted on each click, so the newest row gets its full 400 ms; rows already waiting are
    // held back with it.
    KillTimer(hwnd, kSettleTimer);
    SetTimer(hwnd, kSettleTimer, 400, nullptr);
    // Added before the fix runs and marked unfinished, so a tick in between neither shows a result
    // nor stops the timer.
    pending_.push_back({id, false, false});

    bool result = false;
    switch (id) {
    case 1: result = call(fixes.restartLanguageBar); break;
    case 2: result = call(fixes.showStatusBar); break;
    case 3: case 4: case 6: result = NoAction(); break;
    case 5: result = call(fixes.resetLockKeys); break;
    case 7: result = call(fixes.installEudc); break;
    case 8: {
        bool newer = false;
        // The row succeeds only if the checker ran and found nothing newer. A newer version brings
        // up the prompt first and then counts as failed, which offers a retry.
        if (fixes.checkNewVersion && fixes.checkNewVersion(newer)) {
            if (newer) ShowUpdatePrompt();
            result = !newer;
        }
        break;
    }
    case 9: result = call(fixes.checkSuiteFiles); break;
    case 11: result = call(fixes.closeStrayWindows); break;
    default: break;
    }
    // Looks the record up again by id, since the list may have changed while the fix ran.
    for (auto& record : pending_)
        if (record.id == id) record.result = result, record.done = true;
}

// Follows up a failed row without running its quick fix again, so the row keeps its failed look.
// Row 0 offers the update and row 6 starts the online tool.
void CSetupPage::OnFailedQuickItem(int id)
{
    if (!FindQuickItem(id)) return;
    if (id == 0) ShowUpdatePrompt();
    else if (id == 6 && owner_ && owner_->Fixes().runOnlineRepairTool) owner_->Fixes().runOnlineRepairTool();
}

// Blocks until the prompt closes and returns its result, or 0 if the window could not be made.
// Without an owner the prompt gets an empty home page function.
UINT CSetupPage::ShowUpdatePrompt()
{
    CUpdateWnd prompt(owner_ ? owner_->Fixes().openHomePage : std::function<bool()>());
    // WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU
    if (!prompt.Create(OwnerHwnd(), L"", 0x96C80000, 0, 0, 0, 0, 0)) return lastPromptResult_ = 0;
    prompt.CenterWindow();
    return lastPromptResult_ = prompt.ShowModal();
}

CQuickRepairItem* CSetupPage::FindQuickItem(int id) const
{
    for (auto* item : quickItems_)
        if (item->GetId() == id) return item;
    return nullptr;
}

// All headings share id 0, so that id finds the first heading, which RunHandFix turns away. Null
// means that no such row was built.
CHandRepairItem* CSetupPage::FindHandItem(int id) const
{
    for (auto* item : handItems_)
        if (item->GetId() == id) return item;
    return nullptr;
}

} // namespace qb::repair
