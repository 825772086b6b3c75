#pragma once
// Drives the real QbOffice.exe the way its pages would: the program is started
// with the engine's test channel open, and each request calls one global
// script function (or runs a script) in one of its views, with the result
// written to a reply file.
#include "../office/OfficeProcess.h"
#include "../office/OfficeTestSupport.h"
#include "foundation/Text.h"
#include "support/AccessibleWalk.h"
#include "support/TestSandbox.h"

#include <nlohmann/json.hpp>
#include <windows.h>

#include <string>

namespace bridgetest {

// The engine's value kinds as the channel reports them.
constexpr int kNumber = 0;
constexpr int kString = 1;
constexpr int kUndefined = 5;
// The channel's answer to a call or script: the reply file follows.
constexpr LRESULT kPending = -10;

struct CallResult {
    int code = -100;  // the value kind, or a negative failure code of the channel
    std::string text;
};

class BridgeSession {
public:
    BridgeSession() : testPort_(L"QB_WKE_TEST_PORT", L"1") {}

    bool Start(const std::wstring& arguments = L"")
    {
        if (!office_.Start(arguments)) {
            problem_ = "QbOffice.exe could not be started (" + std::to_string(GetLastError()) + ")";
            return false;
        }
        if (!office_.WaitForMainWindow(60000)) {
            long code = office_.WaitForExit(0);
            problem_ = code == -1 ? "no main window within 60 s"
                                  : "the program ended with code " + std::to_string(code) + " before its window showed";
            return false;
        }
        if (!officetest::WaitFor([this] { return FindPort() != nullptr; }, 30000)) {
            problem_ = "the window showed, but the engine's test channel did not open within 30 s";
            return false;
        }
        return true;
    }

    // Why Start failed, for the test's message.
    const std::string& Problem() const { return problem_; }

    officetest::OfficeProcess& Process() { return office_; }

    // The engine's message window inside the program.
    HWND FindPort() const
    {
        return officetest::FindMessageWindow(office_.Pid(), L"QbWebEngineMessages", L"QbWebEngineTestPort");
    }

    // One request; "view" or "url" in it picks a view (the home tab's view
    // when absent). The channel's answer and the reply file's text.
    bool Exchange(nlohmann::json request, LRESULT& answer, std::string& reply)
    {
        HWND port = FindPort();
        if (!port) return false;
        std::wstring path = folder_ / (L"reply" + std::to_wstring(++count_) + L".json");
        request["reply"] = qb::WideToUtf8(path);
        std::string text = request.dump();
        COPYDATASTRUCT data{};
        data.dwData = 0x51425745;
        data.cbData = static_cast<DWORD>(text.size());
        data.lpData = text.data();
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(port, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 30000, &result))
            return false;
        answer = static_cast<LRESULT>(result);
        if (answer == kPending) {
            // The program's window goes on while the page answers; the
            // reply file appears, whole, when it has.
            DWORD start = GetTickCount();
            while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
                if (GetTickCount() - start > replyWaitMs_) return false;
                Sleep(5);
            }
            auto parsed = nlohmann::json::parse(qbtest::ReadTextFile(path), nullptr, false);
            answer = parsed.is_object() && parsed.contains("code") && parsed["code"].is_number_integer()
                         ? parsed["code"].get<int>()
                         : -100;
        }
        reply = qbtest::ReadTextFile(path);
        DeleteFileW(path.c_str());
        return true;
    }

    // How long a call or script waits for the page's answer (a page that
    // never answers gets no reply: the call then fails with code -100).
    void SetReplyWait(DWORD ms) { replyWaitMs_ = ms; }

    CallResult Send(const nlohmann::json& request)
    {
        CallResult result;
        LRESULT answer = 0;
        std::string reply;
        if (!Exchange(request, answer, reply)) return result;
        result.code = static_cast<int>(answer);
        auto parsed = nlohmann::json::parse(reply, nullptr, false);
        if (parsed.is_object() && parsed.contains("text") && parsed["text"].is_string())
            result.text = parsed["text"].get<std::string>();
        return result;
    }

    CallResult Call(const std::string& name, const std::string& args, nlohmann::json target = nlohmann::json::object())
    {
        nlohmann::json request = target;
        request["call"] = name;
        request["args"] = args;
        return Send(request);
    }

    // The activity record of a view (see the engine's test channel).
    nlohmann::json Record(nlohmann::json target = nlohmann::json::object())
    {
        target["record"] = true;
        LRESULT answer = 0;
        std::string reply;
        if (!Exchange(target, answer, reply) || answer != 0) return nlohmann::json::array();
        auto parsed = nlohmann::json::parse(reply, nullptr, false);
        return parsed.is_array() ? parsed : nlohmann::json::array();
    }

    // Whether a view with that serial number exists.
    bool ViewExists(int serial) { return Send({{"run", "1"}, {"view", serial}}).code != -1; }

    // Waits until the chosen view has finished loading a page. Generous: the
    // first load includes the program's and its browser engine's start, which
    // on a busy two-core machine has taken over 30 s.
    bool WaitForLoad(nlohmann::json target = nlohmann::json::object(), DWORD ms = 60000)
    {
        return officetest::WaitFor(
            [&] {
                for (const auto& e : Record(target))
                    if (e.value("kind", "") == "finished") return true;
                return false;
            },
            ms);
    }

private:
    officetest::ScopedEnv testPort_;
    officetest::OfficeProcess office_;
    qbtest::TempFolder folder_;
    int count_ = 0;
    DWORD replyWaitMs_ = 30000;
    std::string problem_;
};

// A script string literal of the text.
inline std::string ScriptLiteral(const std::string& text) { return nlohmann::json(text).dump(); }
inline std::string ScriptLiteral(const std::wstring& text) { return ScriptLiteral(qb::WideToUtf8(text)); }

// Record entries of a kind whose "text" holds `part`; of scripts, only those
// the program ran (not the page's own).
inline int CountRecords(const nlohmann::json& record, const std::string& kind, const std::string& part = "")
{
    int n = 0;
    for (const auto& e : record) {
        if (!e.is_object() || e.value("kind", "") != kind) continue;
        auto source = e.find("source");
        if (source != e.end() && (!source->is_string() || *source != "program")) continue;
        auto text = e.find("text");
        std::string value = text != e.end() && text->is_string() ? text->get<std::string>() : "";
        if (value.find(part) != std::string::npos) ++n;
    }
    return n;
}

// Presses the close button of the tab with that title, as a screen reader does.
inline bool PressTabCloseButton(HWND window, const std::wstring& tabTitle)
{
    qb::ScopedCom com;
    auto tree = qbtest::WalkAccessibleTree(window);
    const qbtest::AccessibleNode* tab = qbtest::FindNode(tree, tabTitle, ROLE_SYSTEM_PAGETAB);
    if (!tab) return false;
    for (size_t i : tab->children)
        if (tree[i].name == L"\u5173\u95ed\u6807\u7b7e\u9875" && tree[i].role == ROLE_SYSTEM_PUSHBUTTON)  // 关闭标签页
            return tree[i].object->accDoDefaultAction(qbtest::ChildSelf()) == S_OK;
    return false;
}

// Keeps a file as it was: its bytes are put back (or the file removed) at the end.
class FileBackup {
public:
    explicit FileBackup(std::wstring path) : path_(std::move(path))
    {
        existed_ = GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (existed_) content_ = qbtest::ReadTextFile(path_);
    }
    ~FileBackup()
    {
        if (existed_)
            qbtest::WriteTextFile(path_, content_);
        else
            DeleteFileW(path_.c_str());
    }
    FileBackup(const FileBackup&) = delete;
    FileBackup& operator=(const FileBackup&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    std::string content_;
    bool existed_ = false;
};

} // namespace bridgetest
