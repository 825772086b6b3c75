#pragma once
// What the main window asks of its tab strip ("tab_head"): registering the
// element, inserting and selecting tabs, and reading the strip's events.
// Kept in one place so the window does not depend on the strip's internals.
#include "toolkit/App.h"
#include "toolkit/Element.h"

#include <functional>
#include <string>

namespace tabstrip {

// The strip's events (fired by the strip on "tab_head").
constexpr int kEventNew = 10000440;         // "on_customtab_new": tab, index
constexpr int kEventClose = 10000441;       // "on_customtab_close": tab, index
constexpr int kEventSelChanged = 10000442;  // "on_customtab_sel_changed": old, new
constexpr int kEventDbClick = 10000443;     // "on_customtab_dbclick": order, index

// Registers the strip's element under "customTabCtrl".
void RegisterFactory(qbui::SApplication& app);
// True when the registered strip is a working one.
bool Available();

bool InsertHomeTab(qbui::SWindow* strip, const std::wstring& title);
bool InsertTab(qbui::SWindow* strip, const std::wstring& title, int index);
qbui::SWindow* TabAt(qbui::SWindow* strip, int index);
int TabCount(qbui::SWindow* strip);
// The event's handled result, or false when nothing changed.
bool Select(qbui::SWindow* strip, int index);
// After a close: unless the first tab is already selected, select it and
// report the change (old index, or -1, to 0) through the strip's event.
void SelectFirstTab(qbui::SWindow* strip);

// The selected tab's index, or -1.
int SelectedIndex(qbui::SWindow* strip);
// Browser keys, pressed with Ctrl: Tab and Shift+Tab select the next and the
// previous tab (round the ends), W closes the selected tab unless it is the
// home tab, 1 to 8 select that tab and 9 the last one. True when the key is
// one of these, even if nothing could change.
bool HandleCtrlKey(qbui::SWindow* strip, UINT key, bool shift);

// Shows on a page's tab that its page is loading, or no longer.
void SetTabLoading(qbui::SWindow* tab, bool loading);
// Asked before each tab closes (by its button, Ctrl+W or a screen reader);
// false keeps the tab, and the main window closes it later with CloseTab.
void SetCloseGuard(qbui::SWindow* strip, std::function<bool(qbui::SWindow* tab)> guard);
// Closes the tab as its close button does (the guard is asked again).
bool CloseTab(qbui::SWindow* strip, qbui::SWindow* tab);
// The tab's text and tip.
void SetTabTitle(qbui::SWindow* strip, qbui::SWindow* tab, const std::wstring& title);

// Event arguments.
int NewTabIndex(const qbui::EventArgs& e);
bool ClosedTab(const qbui::EventArgs& e, qbui::SWindow*& tab, int& index);
int SelChangedNewIndex(const qbui::EventArgs& e);

} // namespace tabstrip
