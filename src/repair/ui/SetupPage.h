#pragma once
// The repair page: the quick run on its worker with the animated progress
// bar, the hand fixes with their settling timer, and the button whose
// meaning follows the page's state (start, cancel, retry, return).
#include <vector>

#include "repair/ui/QuickRunner.h"
#include "repair/ui/RepairItems.h"

namespace qb::repair {

class CMainFrame;

enum SetupPageState { kPageReady = 0, kPageRunning = 1, kPageCancelled = 2, kPageFinished = 3, kPageHand = 4 };

inline constexpr UINT_PTR kProgressTimer = 100;  // 100 ms, animates the bar during a quick run
inline constexpr UINT_PTR kSettleTimer = 101;    // 400 ms, shows the outcome of hand fixes

class CSetupPage : public CHorizontalLayoutUI, public CNotifyPump, public INotifyUI {
public:
    CSetupPage(CPaintManagerUI* manager, CMainFrame* owner);
    ~CSetupPage() override;

    bool Build();
    void EnterQuickRepair();
    void EnterHandRepair();
    void OnClick(TNotifyUI& msg);
    LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void OnTimer(UINT_PTR id);
    // The window is going away: the run stops before its next row and sends nothing more.
    void StopRun();

    CQuickRepairItem* FindQuickItem(int id) const;
    CHandRepairItem* FindHandItem(int id) const;

    int PageState() const { return pageState_; }
    float ProgressSpeed() const { return speed_; }
    int ProgressValue() const { return progress_ ? progress_->GetValue() : 0; }
    const std::vector<CQuickRepairItem*>& QuickItems() const { return quickItems_; }
    const std::vector<CHandRepairItem*>& HandItems() const { return handItems_; }
    const QuickRunner& Runner() const { return runner_; }
    UINT LastUpdatePromptResult() const { return lastPromptResult_; }
    void SetQuickRunPacing(QuickRunPacing pacing) { pacing_ = pacing; }
    void Notify(TNotifyUI&) override {}

private:
    struct PendingRepair {
        int id;
        bool result;
        bool done;
    };

    void SetPageState(int state);
    void ApplyLook();
    int FailedQuickRows() const;
    void BuildQuickItems();
    void BuildHandItems();
    void StartRun();
    void CancelRun();
    void RunHandFix(int id);
    void OnFailedQuickItem(int id);
    UINT ShowUpdatePrompt();
    HWND OwnerHwnd() const;

    CPaintManagerUI* manager_;
    CMainFrame* owner_;
    int pageState_ = kPageReady;
    CContainerUI* quickPage_ = nullptr;
    CContainerUI* handPage_ = nullptr;
    CControlUI* btnRepair_ = nullptr;
    CProgressUI* progress_ = nullptr;
    CControlUI* marks_[4] = {};    // RepairDoing, RepairCancel, RepairFinish, RepairHand
    CControlUI* centres_[4] = {};  // top_center_doing, _cancel, _finish, _hand
    // A finished run with failed rows says so instead of claiming success.
    CControlUI* partialCentre_ = nullptr;  // top_center_partial
    CControlUI* partialHint_ = nullptr;
    QuickRunner runner_;
    QuickRunPacing pacing_;
    float speed_ = 0.0f;
    std::vector<CQuickRepairItem*> quickItems_;
    std::vector<CHandRepairItem*> handItems_;
    std::vector<PendingRepair> pending_;
    UINT lastPromptResult_ = 0;
    Registration notifier_;
};

} // namespace qb::repair
