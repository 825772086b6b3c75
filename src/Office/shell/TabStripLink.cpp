#include "Office/shell/TabStripLink.h"

// Until the strip element is part of the program, a stand-in takes its place
// in the layout: it reads (and ignores) the strip's style children and shows
// nothing, so the window still builds and every page operation still works.
namespace {

class SPendingTabStrip : public qbui::SWindow {
    QBUI_CLASS_NAME(SPendingTabStrip, qbui::SWindow, L"customTabCtrl")
public:
    bool CreateChildren(const qbui::XmlNode*) override { return true; }
};

} // namespace

namespace tabstrip {

void RegisterFactory(qbui::SApplication& app) { app.RegisterWindowClass<SPendingTabStrip>(); }
bool Available() { return false; }
bool InsertHomeTab(qbui::SWindow*, const std::wstring&) { return false; }
bool InsertTab(qbui::SWindow*, const std::wstring&, int) { return false; }
qbui::SWindow* TabAt(qbui::SWindow*, int) { return nullptr; }
int TabCount(qbui::SWindow*) { return 0; }
bool Select(qbui::SWindow*, int) { return false; }
void SelectFirstTab(qbui::SWindow*) {}
int NewTabIndex(const qbui::EventArgs&) { return -1; }
bool ClosedTab(const qbui::EventArgs&, qbui::SWindow*&, int&) { return false; }
int SelChangedNewIndex(const qbui::EventArgs&) { return -1; }

} // namespace tabstrip
