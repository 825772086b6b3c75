// A view's file inputs and downloads: the files a person chooses go to the
// page; what the page would download goes to the program, never to disk.
#include "webengine/WebView.h"

#include <climits>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "webengine/BrowserLocator.h"
#include "webengine/CallbackString.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {
namespace {

// How long after a click or a key the page still acts for the person.
constexpr unsigned long long kUsedLatelyMs = 5000;
// How long after a document's answer showed a download the engine may still
// announce the same one.
constexpr unsigned long long kSameDownloadMs = 5000;

} // namespace

void WebView::OnFileChooser(const json& params)
{
    const json& node = Field(params, "backendNodeId");
    if (!node.is_number_integer() || node.get<long long>() <= 0 || node.get<long long>() > INT_MAX) return;
    int backendNode = node.get<int>();
    bool multiple = TextField(params, "mode") == "selectMultiple";
    fileChooserNode_ = backendNode;
    Record({{"kind", "file-chooser"}, {"multiple", multiple}});
    if (!fileChooser) {
        fileChooserNode_ = 0;
        return;
    }
    // From the message loop: the program's dialog runs a loop of its own,
    // which must not run inside the delivery of the engine's events.
    Engine* engine = &engine_;
    int serial = serial_;
    engine_.Post([engine, serial, backendNode, multiple] {
        WebView* view = LiveView(engine, serial);
        if (view && view->fileChooserNode_ == backendNode && view->fileChooser)
            view->fileChooser(view, view->fileChooserParam, multiple);
    });
}

bool WebView::ChooseFiles(const std::vector<std::wstring>& paths)
{
    if (fileChooserNode_ == 0) return false;
    json files = json::array();
    for (const auto& path : paths) {
        // The Linux engine under Wine knows the files by their Unix names.
        std::string name = RunningUnderWine() ? UnixPathOf(path) : qb::WideToUtf8(path);
        if (name.empty()) return false;
        files.push_back(name);
    }
    int backendNode = fileChooserNode_;
    fileChooserNode_ = 0;
    Record({{"kind", "files"}, {"count", paths.size()}});
    // None chosen: the input keeps what it had.
    if (!paths.empty()) Command("DOM.setFileInputFiles", {{"files", files}, {"backendNodeId", backendNode}});
    return true;
}

void WebView::OnDownloadBegin(const std::wstring& url)
{
    // A link with a download attribute: always the page's doing. Its request
    // may already have been answered as a download, and told or refused then;
    // announced again a moment later, it must not be judged a second time (a
    // click in between would let a refused one through).
    if (detached_) return;
    if (url == answeredDownload_ && GetTickCount64() - answeredDownloadAt_ <= kSameDownloadMs) {
        answeredDownload_.clear();
        return;
    }
    TellDownload(url, true);
}

void WebView::TellDownload(const std::wstring& url, bool pageMade)
{
    // Otherwise a page could open the person's browser at addresses of its
    // choosing again and again.
    bool used = lastUsedAt_ != 0 && GetTickCount64() - lastUsedAt_ <= kUsedLatelyMs;
    bool told = !pageMade || used || ShowsTrustedDocument();
    Record({{"kind", "download"}, {"url", qb::WideToUtf8(url)}, {"told", told}});
    if (!told || !download) return;
    CallbackString text(engine_, url);
    download(this, downloadParam, text.get());
}

} // namespace qbwke
