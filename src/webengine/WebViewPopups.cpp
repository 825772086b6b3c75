// Pop-ups the engine would draw outside the page image: the library's script
// in an isolated world reports a select list or a context menu, the host
// shows its own, and the choice goes back into the page.
#include "webengine/WebView.h"

#include <string>
#include <vector>

#include "foundation/Text.h"
#include "webengine/PopupWorld.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {

// Forgets the world and list of an earlier page, then sends two commands. `settle` is called once
// for each, so the caller gets a separate reply handler per command and can tell when both are
// answered.
void WebView::SetUpPopupWorld(const std::function<DevToolsClient::ReplyHandler()>& settle)
{
    popupWorldContext_ = 0;
    openPopup_ = 0;
    // The binding lives only in that world: the page's own scripts never see it.
    Command("Runtime.addBinding", {{"name", kPopupBinding}, {"executionContextName", kPopupWorld}}, settle());
    Command("Page.addScriptToEvaluateOnNewDocument", {{"source", PopupWorldScript()}, {"worldName", kPopupWorld}},
            settle());
}

// Keeps `popupWorldContext_` in step with the engine's context events, with 0 meaning that no
// world is known. `AskInPopupWorld` depends on it, since an id kept after its context ended would
// name nothing.
void WebView::OnWorldContext(const std::string& method, const json& params)
{
    if (method == "Runtime.executionContextsCleared") {
        popupWorldContext_ = 0;
        return;
    }
    if (method == "Runtime.executionContextDestroyed") {
        const json& id = Field(params, "executionContextId");
        // Compared by id because other contexts end too. If context 7 has already replaced 4, a
        // late end of 4 leaves 7 in place.
        if (id.is_number_integer() && id.get<int>() == popupWorldContext_) popupWorldContext_ = 0;
        return;
    }
    const json& context = Field(params, "context");
    const json& id = Field(context, "id");
    // Frames can carry a world of the same name, so the frame id must match too: only the main
    // frame's context is kept.
    if (TextField(context, "name") == kPopupWorld && TextField(Field(context, "auxData"), "frameId") == target_ &&
        id.is_number_integer())
        popupWorldContext_ = id.get<int>();
}

void WebView::OnPopupReport(const json& params)
{
    std::string payload = TextField(params, "payload");
    const json& context = Field(params, "executionContextId");
    // The size is checked before parsing, so an oversized report costs no parse.
    if (payload.size() > kMaxPopupReport || !context.is_number_integer()) {
        Record({{"kind", "popup-refused"}, {"bytes", payload.size()}});
        return;
    }
    // With `false` as the third argument, malformed text gives a discarded value instead of
    // throwing.
    json report = json::parse(payload, nullptr, false);
    std::string kind = PopupReportKind(report);
    if (kind == "ax")
        OnAccessibilityDirty();
    else if (kind == "select")
        ShowSelectPopup(report, context.get<int>());
    else if (kind == "menu")
        ShowContextMenu(report);
    else
        Record({{"kind", "popup-refused"}, {"bytes", payload.size()}});
}

void WebView::ShowSelectPopup(const json& report, int context)
{
    SelectPopupReport popup;
    if (!ParseSelectPopup(report, popup)) {
        Record({{"kind", "popup-refused"}, {"what", "select"}});
        return;
    }
    // Set before the post, because the queued task compares against it. A newer list replaces an
    // open one, whose id `AnswerSelectPopup` then turns down.
    openPopup_ = popup.id;
    openPopupContext_ = context;
    Record({{"kind", "select-popup"}, {"id", popup.id}, {"box", popup.box}, {"selected", popup.selected},
            {"count", popup.texts.size()}});
    Engine* engine = &engine_;
    int serial = serial_;
    // From the message loop, never from inside a wait.
    engine_.Post([engine, serial, popup] {
        WebView* view = LiveView(engine, serial);
        // If lists 3 and 4 are both reported before the loop runs, the task for 3 finds 4 open and
        // shows nothing.
        if (!view || view->openPopup_ != popup.id) return;
        if (!view->selectPopup) {
            // No host shows lists: the select keeps its focus and its keys.
            view->AnswerSelectPopup(popup.id, -1);
            return;
        }
        std::vector<const wchar_t*> texts;
        // These pointers reach into the task's own copy of `popup`, so the host may use them only
        // until its callback returns.
        for (const auto& text : popup.texts) texts.push_back(text.c_str());
        wkeSelectPopup shown{};
        shown.size = sizeof(shown);
        shown.id = popup.id;
        shown.box = wkeRect{popup.box[0], popup.box[1], popup.box[2], popup.box[3]};
        shown.selected = popup.selected;
        shown.count = static_cast<int>(texts.size());
        shown.texts = texts.data();
        shown.disabled = popup.disabled.data();
        view->selectPopup(view, view->selectPopupParam, &shown);
    });
}

// Takes one answer per list: the id is cleared before the choice is sent, so a repeated or
// outdated answer returns false. True means the choice was sent, not that the page applied it.
bool WebView::AnswerSelectPopup(int id, int index)
{
    if (id <= 0 || id != openPopup_) return false;
    openPopup_ = 0;
    Record({{"kind", "select-answer"}, {"id", id}, {"index", index}});
    // Runs in the context that reported the list, which may be a frame's and so differ from
    // `popupWorldContext_`.
    Ask(PopupPickScript(id, index), {{"contextId", openPopupContext_}}, [](const json&, const std::string&) {});
    return true;
}

void WebView::ShowContextMenu(const json& report)
{
    ContextMenuReport menu;
    if (!ParseContextMenu(report, menu)) {
        Record({{"kind", "popup-refused"}, {"what", "menu"}});
        return;
    }
    Record({{"kind", "context-menu"}, {"x", menu.x}, {"y", menu.y}, {"link", qb::WideToUtf8(menu.link)},
            {"editable", menu.editable}, {"selection", menu.selection}});
    Engine* engine = &engine_;
    int serial = serial_;
    engine_.Post([engine, serial, menu] {
        WebView* view = LiveView(engine, serial);
        if (!view || !view->contextMenu) return;
        wkeContextMenu shown{};
        shown.size = sizeof(shown);
        shown.x = menu.x;
        shown.y = menu.y;
        // Points into the captured `menu`, so the link text lasts only as long as the callback.
        shown.linkUrl = menu.link.c_str();
        shown.editable = menu.editable ? 1 : 0;
        shown.hasSelection = menu.selection ? 1 : 0;
        view->contextMenu(view, view->contextMenuParam, &shown);
    });
}

void WebView::AskInPopupWorld(const std::string& expression, DevToolsClient::ReplyHandler handler)
{
    // With no world known, the options stay empty and the expression is sent without naming a
    // context.
    json options = popupWorldContext_ ? json{{"contextId", popupWorldContext_}} : json::object();
    Ask(expression, std::move(options), std::move(handler));
}

} // namespace qbwke
