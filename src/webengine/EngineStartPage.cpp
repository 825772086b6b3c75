// The page the engine opens as it starts. Its first document (and the
// renderer behind it) is made while the engine starts, so the first view
// takes it over instead of waiting for a new page's renderer.
#include "webengine/Engine.h"

#include <utility>

#include "webengine/ProtocolFields.h"
#include "webengine/WebView.h"

namespace qbwke {

Engine::StartPage Engine::ClaimStartPage(int serial, std::string& target)
{
    // Until the engine has said which pages it has, a view waits for that
    // answer rather than making a page of its own.
    if (!startPageKnown_) {
        startPageWaiters_.push_back(serial);
        return StartPage::Wait;
    }
    if (startPage_.empty()) return StartPage::None;
    target = std::exchange(startPage_, std::string());
    return StartPage::Taken;
}

void Engine::LookForStartPage()
{
    startPageKnown_ = false;
    startPage_.clear();
    // Sent before any page a view asks for, so the answer names only the
    // engine's own.
    client_->Send("Target.getTargets", json::object(), "", [this](const json& result, const std::string& error) {
        if (!result.is_object() && !error.empty()) {
            // An engine that is going takes its waiters with it (they hear
            // it is gone); one that only refused the question makes pages.
            Post([this] {
                if (client_ && client_->GetState() == DevToolsClient::State::Connected) TellStartPageWaiters();
            });
            return;
        }
        const json& infos = Field(result, "targetInfos");
        if (infos.is_array())
            for (const auto& info : infos) {
                if (TextField(info, "type") != "page" || TextField(info, "url") != "about:blank" ||
                    !TextField(info, "openerId").empty() || Field(info, "attached") == json(true))
                    continue;
                std::string id = TextField(info, "targetId");
                if (id.empty() || FindViewByTarget(id)) continue;
                startPage_ = id;
                break;
            }
        TellStartPageWaiters();
    });
}

void Engine::TellStartPageWaiters()
{
    startPageKnown_ = true;
    std::vector<int> waiters;
    waiters.swap(startPageWaiters_);
    for (int serial : waiters)
        if (WebView* view = FindViewBySerial(serial)) view->OnStartPageKnown();
}

void Engine::ForgetStartPage()
{
    startPageKnown_ = false;
    startPage_.clear();
    startPageWaiters_.clear();
}

} // namespace qbwke
