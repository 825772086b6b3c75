// Shows a strip with a few tabs, as the title bar shows it, for a person to
// look at (or screenshot): tabstrip_demo.exe [milliseconds, default 3000]
// [number of tabs after the home tab, default 4].
#include <windows.h>
#include <cstdlib>

#include "TabStripFixture.h"

int wmain(int argc, wchar_t** argv)
{
    DWORD ms = argc > 1 ? static_cast<DWORD>(wcstoul(argv[1], nullptr, 10)) : 3000;
    tabtest::StripApp app;
    std::string layout = tabtest::StripLayout(tabtest::kMainStripAttrs);
    // A white page under the title bar, which the selected tab joins.
    layout.replace(layout.find("</caption>"), strlen("</caption>"), "</caption><window pos=\"0,38,-0,-0\" colorBkgnd=\"#FFFFFF\"/>");
    app.AddLayout(L"demo", layout);
    tabtest::StripHost host(L"LAYOUT:demo");
    if (!host.Create(nullptr, 20, 20, 1204, 140)) return 1;
    host.ShowWindow(SW_SHOWNORMAL);
    SCustomTabCtrl* strip = host.Strip();
    strip->InsertHomeItem(L"首页");
    const wchar_t* titles[] = {L"办公软件", L"输入法皮肤 - 推荐", L"常用工具下载中心", L"PDF 转换"};
    int tabs = argc > 2 ? _wtoi(argv[2]) : 4;
    for (int i = 0; i < tabs && i < 100; ++i) strip->InsertItem(titles[i % 4], -1);
    strip->SetCurSel(2);
    tabtest::Pump(ms);
    return 0;
}
