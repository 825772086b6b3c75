#pragma once
// The real QbOffice.exe with a second tab whose page can be made to spin in an
// endless loop by a click. Input reaches the program's window as a person's
// would: window messages posted and sent from this process.
#include "../officebridge/BridgeDriver.h"
#include "support/AccessibleWalk.h"
#include "support/LocalServer.h"

#include <imm.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

namespace busytest {

// A script string literal of the text.
inline std::string Lit(const std::wstring& text)
{
    std::string out = "\"";
    for (char c : qb::WideToUtf8(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class BusyOffice {
public:
    static constexpr const wchar_t* kDownloadName = L"qb_busy_slow.exe";

    BusyOffice()
    {
        // Nothing answers there: usage reports must not depend on the network.
        stats_ = std::make_unique<officetest::ScopedEnv>(L"QB_STATS_URL", L"http://127.0.0.1:9/count");
    }

    // The pages' server, the program with its home page, and the busy page
    // in a second tab (selected). The reason for a failure in `why`.
    bool Start(std::string& why)
    {
        if (!server_.Start()) return Fail(why, "the pages' server did not start");
        home_ = std::make_unique<officetest::ScopedEnv>(L"QB_OFFICE_HOME", server_.Url(L"/office/index.html"));
        statHost_ = std::make_unique<officetest::ScopedEnv>(L"QB_STAT_HOST", server_.Url(L"/"));
        busyUrl_ = server_.Url(L"/busy.html");
        if (!session_.Start()) return Fail(why, session_.Problem().c_str());
        if (!session_.WaitForLoad()) return Fail(why, "the home page did not load");
        if (session_.Call("_onTabPage", Lit(busyUrl_) + ", \"busy\"").code != bridgetest::kUndefined)
            return Fail(why, "the busy page's tab did not open");
        if (!session_.WaitForLoad(Busy())) return Fail(why, "the busy page did not load");
        window_ = session_.Process().MainWindow();
        if (!window_) return Fail(why, "no main window");
        if (!FindPage()) return Fail(why, "the busy page is not in the window's accessible tree");
        return true;
    }

    bridgetest::BridgeSession& Session() { return session_; }
    qbtest::LocalServer& Server() { return server_; }
    HWND Window() const { return window_; }
    const std::wstring& BusyUrl() const { return busyUrl_; }
    nlohmann::json Busy() const { return {{"url", qb::WideToUtf8(busyUrl_)}}; }

    // The busy view's serial number, from its record.
    int BusySerial()
    {
        for (const auto& e : session_.Record(Busy()))
            if (e.is_object() && e.contains("view") && e["view"].is_number_integer()) return e["view"].get<int>();
        return -1;
    }

    // A point of the busy page (page coordinates) in the window's client area.
    POINT OnPage(int x, int y) const { return {page_.x + x, page_.y + y}; }

    void Click(POINT at)
    {
        LPARAM where = MAKELPARAM(at.x, at.y);
        PostMessageW(window_, WM_MOUSEMOVE, 0, where);
        PostMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, where);
        PostMessageW(window_, WM_LBUTTONUP, 0, where);
    }

    // A move over the page, and the cursor question the system asks after it.
    // How long the window took to answer the question, in milliseconds.
    DWORD MoveOver(POINT at)
    {
        PostMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        return Sent(WM_SETCURSOR, reinterpret_cast<WPARAM>(window_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }

    // A key of a letter pressed and let go; the program's message loop makes
    // the character of it, as it does for a keyboard's.
    void Type(wchar_t letter)
    {
        UINT key = static_cast<UINT>(towupper(letter));
        PostMessageW(window_, WM_KEYDOWN, key, 1);
        PostMessageW(window_, WM_KEYUP, key, 0xC0000001);
    }

    // A composition as an input method runs it: start, a change, the result
    // as a character, the end. The longest of the window's answers.
    DWORD Compose(wchar_t result)
    {
        DWORD worst = Sent(WM_IME_STARTCOMPOSITION, 0, 0);
        worst = std::max(worst, Sent(WM_IME_COMPOSITION, 0, GCS_COMPSTR));
        worst = std::max(worst, Sent(WM_IME_CHAR, result, 1));
        worst = std::max(worst, Sent(WM_IME_ENDCOMPOSITION, 0, 0));
        return worst;
    }

    // The program runs a script in the busy page as its software reports do.
    // The channel's own answer: it must come at once, the page's may never.
    LRESULT RunInBusyPage(const std::string& script)
    {
        session_.SetReplyWait(0);
        nlohmann::json request = Busy();
        request["run"] = script;
        LRESULT answer = 0;
        std::string reply;
        session_.Exchange(request, answer, reply);
        session_.SetReplyWait(30000);
        return answer;
    }

    // The busy page hands over its catalogue and a click starts a download
    // whose progress the program reports into the page every 100 ms, as its
    // software reports go. False when no report came.
    bool StartDownloadReports()
    {
        std::wstring list = L"[{\"soft_id\": 7, \"name\": \"Slow\", \"registry_name\": \"QbBusyNoSuchSoftware\", "
                            L"\"start_program_name\": \"slow.exe\", \"file\": \"" +
                            server_.Url(L"/slow.exe") + L"\", \"file_name\": \"" + kDownloadName + L"\"}]";
        session_.Call("_userAcList", Lit(list) + ", " + Lit(busyUrl_), Busy());
        session_.Call("_userClickSoft", "\"7\", " + Lit(busyUrl_), Busy());
        return officetest::WaitFor(
            [&] {
                for (const auto& e : session_.Record(Busy()))
                    if (e.is_object() && e.value("kind", "") == "script" &&
                        e.value("text", "").find("\"download\"") != std::string::npos)
                        return true;
                return false;
            },
            20000);
    }

    // Removes what the download left in the temporary folder.
    static void RemoveDownload()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        DeleteFileW((std::wstring(temp) + L"Quorbalin\\" + kDownloadName).c_str());
    }

    // Whether the busy page answers a script within `ms`.
    bool BusyPageAnswers(DWORD ms)
    {
        session_.SetReplyWait(ms);
        nlohmann::json request = Busy();
        request["run"] = "1";
        bool answered = session_.Send(request).code == bridgetest::kNumber;
        session_.SetReplyWait(30000);
        return answered;
    }

    // Clicks the page's button and sees that the page no longer answers.
    bool StartSpinning()
    {
        Click(OnPage(300, 300));
        // The channel's questions come before posted input: the click is
        // given time to arrive, and the page its moment before the loop.
        Sleep(1500);
        return !BusyPageAnswers(2000);
    }

    // Presses the busy tab's close button as a screen reader does.
    bool CloseBusyTab() { return bridgetest::PressTabCloseButton(window_, L"busy"); }

private:
    static bool Fail(std::string& why, const char* text)
    {
        why = text;
        return false;
    }

    DWORD Sent(UINT message, WPARAM wParam, LPARAM lParam)
    {
        DWORD start = GetTickCount();
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window_, message, wParam, lParam, SMTO_NORMAL, 10000, &result);
        return GetTickCount() - start;
    }

    // Where the shown page lies in the window: the document in the window's
    // accessible tree.
    bool FindPage()
    {
        POINT origin{};
        if (!qbtest::FindDocumentOnScreen(window_, 900, 500, origin) || !ScreenToClient(window_, &origin)) return false;
        page_ = origin;
        return true;
    }

    qbtest::LocalServer server_{"officebusy/server.py"};
    std::unique_ptr<officetest::ScopedEnv> stats_, home_, statHost_;
    bridgetest::BridgeSession session_;
    std::wstring busyUrl_;
    HWND window_ = nullptr;
    POINT page_{};
};

} // namespace busytest
