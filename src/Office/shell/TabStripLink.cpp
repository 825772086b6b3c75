/*
 * Passes the main window's requests on to the tab strip through plain toolkit pointers. Strip
 * checks the class before it casts, so with a null or foreign window nothing is changed. Tabs to
 * be closed or renamed are first looked up among the strip's present tabs, and the event readers
 * compare the event's id before they cast its arguments.
 */
#include "Office/shell/TabStripLink.h"

#include "Office/shell/CustomTabCtrl.h"

namespace tabstrip {

namespace {
SCustomTabCtrl* Strip(qbui::SWindow* strip)
{
    return strip && strip->IsClass(SCustomTabCtrl::ClassName()) ? static_cast<SCustomTabCtrl*>(strip) : nullptr;
}
} // namespace

void RegisterFactory(qbui::SApplication& app) { RegisterCustomTabElements(app.Vocabulary()); }
bool Available() { return true; }

bool InsertHomeTab(qbui::SWindow* strip, const std::wstring& title)
{
    SCustomTabCtrl* s = Strip(strip);
    return s && s->InsertHomeItem(title.c_str());
}

bool InsertTab(qbui::SWindow* strip, const std::wstring& title, int index)
{
    SCustomTabCtrl* s = Strip(strip);
    return s && s->InsertItem(title.c_str(), index);
}

qbui::SWindow* TabAt(qbui::SWindow* strip, int index)
{
    SCustomTabCtrl* s = Strip(strip);
    return s ? s->GetItem(index) : nullptr;
}

int TabCount(qbui::SWindow* strip)
{
    SCustomTabCtrl* s = Strip(strip);
    return s ? s->GetItemCount() : 0;
}

bool Select(qbui::SWindow* strip, int index)
{
    SCustomTabCtrl* s = Strip(strip);
    return s && s->SetCurSel(index);
}

void SelectFirstTab(qbui::SWindow* strip)
{
    SCustomTabCtrl* s = Strip(strip);
    if (!s || s->GetItemCount() == 0) return;
    SCustomTab* selected = s->GetSelectedItem();
    // Leaves before the selection is cleared, so no change is reported when the first tab is
    // already selected.
    if (selected && selected->GetIndex() == 0) return;
    s->ClearSelection();
    s->SetCurSel(0);  // reports the change, so the main window shows page 0
}

int SelectedIndex(qbui::SWindow* strip)
{
    SCustomTabCtrl* s = Strip(strip);
    return s ? s->GetCurSel() : -1;
}

bool HandleCtrlKey(qbui::SWindow* strip, UINT key, bool shift)
{
    const bool tabKey = key == VK_TAB, closeKey = key == 'W', digit = key >= '1' && key <= '9';
    if (!tabKey && !closeKey && !digit) return false;
    SCustomTabCtrl* s = Strip(strip);
    const int count = s ? s->GetItemCount() : 0;
    // The key still counts as handled, and the modulo below never meets a count of 0.
    if (count == 0) return true;
    const int selected = s->GetCurSel();
    if (tabKey) {
        const int from = selected < 0 ? 0 : selected;
        // Adding count - 1 steps back without going negative, where % would give -1: with 4 tabs,
        // Shift+Tab on tab 0 gives (0 + 3) % 4 = 3. With nothing selected, counting starts from
        // tab 0.
        s->SetCurSel((from + (shift ? count - 1 : 1)) % count);
    } else if (closeKey) {
        SCustomTab* tab = selected >= 0 ? s->GetItem(selected) : nullptr;
        if (tab && tab != s->GetHomeItem() && tab->AllowClose()) s->CloseItem(tab);
    } else {
        // With 3 tabs, 9 selects index 2, while 5 asks for index 4 and does nothing.
        const int wanted = key == '9' ? count - 1 : static_cast<int>(key - '1');
        if (wanted < count) s->SetCurSel(wanted);
    }
    return true;
}

namespace {
// Compares addresses only and never reads through `tab`, so a pointer to a tab no longer in the
// strip simply gives null.
SCustomTab* TabOf(SCustomTabCtrl* strip, qbui::SWindow* tab)
{
    if (!strip || !tab) return nullptr;
    for (int i = 0; i < strip->GetItemCount(); ++i)
        if (strip->GetItem(i) == tab) return strip->GetItem(i);
    return nullptr;
}
} // namespace

void SetCloseGuard(qbui::SWindow* strip, std::function<bool(qbui::SWindow* tab)> guard)
{
    // The wrapper only widens the tab's type for the caller's function, which it calls without a
    // test, so `guard` must hold one.
    if (SCustomTabCtrl* s = Strip(strip))
        s->SetCloseGuard([guard = std::move(guard)](SCustomTab* tab) { return guard(tab); });
}

bool CloseTab(qbui::SWindow* strip, qbui::SWindow* tab)
{
    SCustomTabCtrl* s = Strip(strip);
    SCustomTab* item = TabOf(s, tab);
    // TabOf gives null for a null strip, so `s` is valid whenever `item` is.
    return item && s->CloseItem(item);
}

void SetTabTitle(qbui::SWindow* strip, qbui::SWindow* tab, const std::wstring& title)
{
    SCustomTabCtrl* s = Strip(strip);
    if (SCustomTab* item = TabOf(s, tab)) s->SetItemTitle(item, title);
}

int NewTabIndex(const qbui::EventArgs& e)
{
    return e.id == EventCustomTabNew::kId ? static_cast<const EventCustomTabNew&>(e).index : -1;
}

// Writes `tab` and `index` only when it returns true; for other events they keep their values.
bool ClosedTab(const qbui::EventArgs& e, qbui::SWindow*& tab, int& index)
{
    if (e.id != EventCustomTabClose::kId) return false;
    const auto& close = static_cast<const EventCustomTabClose&>(e);
    tab = close.tab;
    index = close.index;
    return true;
}

int SelChangedNewIndex(const qbui::EventArgs& e)
{
    return e.id == EventCustomTabSelChanged::kId ? static_cast<const EventCustomTabSelChanged&>(e).newIndex : -1;
}

void SetTabLoading(qbui::SWindow* tab, bool loading)
{
    if (tab && tab->IsClass(SCustomTab::ClassName())) static_cast<SCustomTab*>(tab)->SetLoading(loading);
}

} // namespace tabstrip
