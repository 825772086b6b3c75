#pragma once
// A host window holding one tab strip declared as the main window declares
// it, over an application object with the program's tab images.
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

#include "Office/shell/CustomTabCtrl.h"
#include "toolkit/App.h"
#include "toolkit/HostWnd.h"

namespace tabtest {

// The strip attributes of the main window.
extern const char* const kMainStripAttrs;

// Strip layout: `stripAttrs` go on the strip element, `children` replace the
// default style children when given.
std::string StripLayout(const std::string& stripAttrs, const std::string& children = "", int hostWidth = 1204);

class StripApp {
public:
    StripApp();
    ~StripApp();
    qbui::SApplication& App() { return *app_; }
    void AddLayout(const std::wstring& name, const std::string& xml);

private:
    std::unique_ptr<qbui::SApplication> app_;
    std::shared_ptr<qbui::SResProviderMemory> provider_;
};

// A host that records every event of the strip and its tabs it sees.
class StripHost : public qbui::SHostWnd {
public:
    explicit StripHost(const wchar_t* layout) : SHostWnd(layout) {}
    struct Seen {
        int id;
        std::wstring name;
        qbui::SWindow* sender;
        int a, b;  // the event's two numbers (index pairs, order and index)
        SCustomTab* tab;
    };
    std::vector<Seen> events;
    SCustomTabCtrl* Strip() { return FindChildByName2<SCustomTabCtrl>(L"tab_head"); }
    std::vector<Seen> Take() { auto out = events; events.clear(); return out; }

protected:
    bool OnFireEvent(qbui::EventArgs& e) override;
};

// Pumps messages and timeline frames for about `ms` milliseconds.
void Pump(DWORD ms);
// Pumps until no tab of the strip slides any more (or two seconds pass).
bool Settle(SCustomTabCtrl* strip);

LPARAM PointParam(POINT pt);
POINT Centre(const RECT& r);
void Click(qbui::SHostCore& host, POINT pt);

} // namespace tabtest
