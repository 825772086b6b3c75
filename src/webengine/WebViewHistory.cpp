// Back and forward: the engine's own history of the page target, gone
// through as a load of the program's, so the listener is asked and hears
// the end as for any other load.
#include "webengine/WebView.h"

#include <climits>
#include <string>

#include "foundation/Text.h"
#include "webengine/BrowserLocator.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {
namespace {

// The address without its fragment.
std::wstring DocumentOf(const std::wstring& url) { return url.substr(0, url.find(L'#')); }

} // namespace

void WebView::GoInHistory(int step)
{
    Record({{"kind", "history"}, {"step", step}});
    Engine* engine = &engine_;
    int serial = serial_;
    // Asked each time: the page itself may have added entries since.
    Command("Page.getNavigationHistory", json::object(), [engine, serial, step](const json& result, const std::string&) {
        if (WebView* view = LiveView(engine, serial)) view->HistoryEntryChosen(result, step);
    });
}

void WebView::HistoryEntryChosen(const json& history, int step)
{
    if (!history.is_object() || !history.contains("currentIndex") || !history["currentIndex"].is_number_integer() ||
        !history.contains("entries") || !history["entries"].is_array())
        return;
    const json& entries = history["entries"];
    long long index = history["currentIndex"].get<long long>() + step;
    if (index < 0 || index >= static_cast<long long>(entries.size())) return;
    const json& entry = entries[static_cast<size_t>(index)];
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer()) return;
    long long id = entry["id"].get<long long>();
    std::wstring url = FileUrlFromEngine(qb::Utf8ToWide(TextField(entry, "url")));
    // The program's blank start and its own documents are not pages to go back to.
    if (id < 0 || id > INT_MAX || url.empty() || url == L"about:blank") return;
    LoadUrl(url, WKE_NAVIGATION_TYPE_BACKFORWARD, static_cast<int>(id));
}

void WebView::NavigateToHistoryEntry(int entry)
{
    Engine* engine = &engine_;
    int serial = serial_;
    unsigned long long generation = loadGeneration_;
    // An entry of the same document loads nothing: its end is now.
    bool sameDocument = DocumentOf(pendingUrl_) == DocumentOf(url_);
    Command("Page.navigateToHistoryEntry", {{"entryId", entry}},
            [engine, serial, generation, sameDocument](const json&, const std::string& error) {
                WebView* view = LiveView(engine, serial);
                if (!view || view->loadGeneration_ != generation) return;
                if (!error.empty()) {
                    view->failedLoad_ = true;
                    view->failureReason_ = qb::Utf8ToWide(error);
                }
                if (error.empty() && !sameDocument) return;
                // Told from the message loop, never from inside a wait.
                engine->Post([engine, serial, generation] {
                    WebView* v = LiveView(engine, serial);
                    if (!v || v->loadGeneration_ != generation) return;
                    if (v->failedLoad_)
                        v->FinishFailed();
                    else
                        v->FinishLoaded(v->pendingUrl_, v->title_);
                });
            });
}

} // namespace qbwke
