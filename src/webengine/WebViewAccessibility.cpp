// The page's accessibility tree for screen readers: asked of the engine only
// once a host turned it on, again a little after the page changed (the
// isolated world's watcher tells), never waited for.
#include "webengine/WebView.h"

#include "foundation/Text.h"
#include "webengine/AxTree.h"
#include "webengine/PopupWorld.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {

namespace {

// Between two askings of a page that keeps changing: the tree follows within
// this plus one asking, and a page rebuilding itself costs the engine little.
constexpr unsigned kAxQuietMs = 100;
// Every object handle RunOnAxNode obtains carries this group name, so one release by name frees
// them without tracking ids.
constexpr char kAxObjectGroup[] = "qb-ax";

} // namespace

// Only a change between null and non-null starts or stops anything. Swapping one callback for
// another just replaces the pointer and param, and the new one hears nothing until the next tree
// or scroll.
bool WebView::EnableAccessibility(wkeAccessibilityCallback callback, void* param)
{
    const bool wasOn = axChanged_ != nullptr;
    axChanged_ = callback;
    axChangedParam_ = param;
    if (callback && !wasOn) {
        StartAccessibility();
    } else if (!callback && wasOn) {
        // An asking may still be under way. Its answer then finds a different generation and is
        // dropped, so it cannot bring back the tree reset below.
        ++axGeneration_;
        axBusy_ = axAgain_ = false;
        axTree_.reset();
        if (!axWatchScriptId_.empty())
            Command("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", axWatchScriptId_}});
        axWatchScriptId_.clear();
        Command("Accessibility.disable", json::object());
    }
    return true;
}

void WebView::StartAccessibility()
{
    if (!axChanged_ || session_.empty()) return;  // a new session starts it again
    ++axGeneration_;
    // The answer of an asking from before the new generation returns without clearing these flags,
    // so a stale busy flag would block every later refresh.
    axBusy_ = axAgain_ = false;
    Engine* engine = &engine_;
    const int serial = serial_;
    Command("Accessibility.enable", json::object());
    Command("Page.addScriptToEvaluateOnNewDocument", {{"source", AxWatchScript()}, {"worldName", kPopupWorld}},
            [engine, serial](const json& result, const std::string&) {
                WebView* view = LiveView(engine, serial);
                if (view && view->axChanged_) view->axWatchScriptId_ = TextField(result, "identifier");
            });
    // The document shown now watches too.
    if (popupWorldContext_)
        Command("Runtime.evaluate", {{"expression", AxWatchScript()}, {"contextId", popupWorldContext_}});
    RefreshAccessibility();
}

// Limits how often the tree is asked. With the last answer at 5000, a change at 5030 sets a timer
// for 70 ms; another at 5060 finds the timer set and adds nothing. A change at 5100 or later asks
// at once.
void WebView::OnAccessibilityDirty()
{
    if (!axChanged_) return;
    if (axBusy_) {
        axAgain_ = true;
        return;
    }
    const unsigned long long now = GetTickCount64();
    if (now >= axLastAt_ + kAxQuietMs) {
        RefreshAccessibility();
        return;
    }
    if (axTimer_) return;
    axTimer_ = true;
    Engine* engine = &engine_;
    const int serial = serial_;
    engine_.PostAfter(static_cast<unsigned>(axLastAt_ + kAxQuietMs - now), [engine, serial] {
        WebView* view = LiveView(engine, serial);
        if (!view) return;
        // Cleared before the call below, which may need to set a new timer if another answer came
        // in the meantime.
        view->axTimer_ = false;
        view->OnAccessibilityDirty();
    });
}

// Sends two commands whose handlers share one JSON value: the first reply stores the nodes, the
// second joins them with the layout and replaces axTree_. The shared pointer keeps the value alive
// between the replies.
void WebView::RefreshAccessibility()
{
    if (!axChanged_ || session_.empty() || !engine_.Running()) return;
    axBusy_ = true;
    axAgain_ = false;
    Engine* engine = &engine_;
    const int serial = serial_;
    const unsigned long long generation = axGeneration_;
    auto tree = std::make_shared<json>();
    Command("Accessibility.getFullAXTree", json::object(), [tree](const json& result, const std::string&) {
        *tree = result;
    });
    // Answers come in order: the layout is asked second and ends the asking.
    Command("DOMSnapshot.captureSnapshot", {{"computedStyles", json::array()}},
            [engine, serial, generation, tree](const json& snapshot, const std::string&) {
                WebView* view = LiveView(engine, serial);
                // Leaves before touching axBusy_, which by now belongs to a newer asking or to
                // none.
                if (!view || view->axGeneration_ != generation) return;
                view->axBusy_ = false;
                // The quiet time counts from the answer, not from the question, so a page that is
                // slow to answer still gets the full pause.
                view->axLastAt_ = GetTickCount64();
                auto read = std::make_unique<AxTree>();
                // A tree that cannot be read leaves the previous one in place, and the host is not
                // told.
                if (ReadAxTree(*tree, snapshot, *read)) {
                    view->axTree_ = std::move(read);
                    view->TellAccessibility();
                } else {
                    view->Record({{"kind", "ax-refused"}});
                }
                // The answer time was just set, so this normally sets the timer instead of asking
                // again at once.
                if (view->axAgain_) view->OnAccessibilityDirty();
            });
}

void WebView::OnScrolled(const json& metadata)
{
    const json& x = Field(metadata, "scrollOffsetX");
    const json& y = Field(metadata, "scrollOffsetY");
    if (!x.is_number() || !y.is_number()) return;
    const double sx = x.get<double>(), sy = y.get<double>();
    if (sx == scrollX_ && sy == scrollY_) return;
    // Kept even while accessibility is off, so the first tree told later is placed by the current
    // scroll position.
    scrollX_ = sx;
    scrollY_ = sy;
    // The places moved; nothing new to ask the engine.
    if (axChanged_ && axTree_) TellAccessibility();
}

// Several calls before the posted task runs give one callback, which reads the tree and scroll
// offsets as they are at that moment.
void WebView::TellAccessibility()
{
    Engine* engine = &engine_;
    const int serial = serial_;
    // From the message loop, never from inside a wait.
    if (axTellPosted_) return;
    axTellPosted_ = true;
    engine_.Post([engine, serial] {
        WebView* view = LiveView(engine, serial);
        if (!view) return;
        view->axTellPosted_ = false;
        if (!view->axChanged_ || !view->axTree_) return;
        const std::vector<AxNode>& nodes = view->axTree_->nodes;
        std::vector<wkeAXNode> told(nodes.size());
        // Only width and height are clamped. Positions may be negative: a box at x 40 with the
        // page scrolled by 100 starts at -60, left of the view.
        auto clamp = [](int v) { return v < 0 ? 0 : v; };
        for (size_t i = 0; i < nodes.size(); ++i) {
            const AxNode& n = nodes[i];
            wkeAXNode& t = told[i];
            t.id = n.id;
            t.parent = n.parent;
            // The text pointers borrow from axTree_ and the node array is local to this task, so a
            // host must copy what it wants to keep during the callback.
            t.role = n.role.c_str();
            t.name = n.name.c_str();
            t.value = n.value.c_str();
            t.description = n.description.c_str();
            t.level = n.level;
            t.states = n.states;
            if (n.laidOut)
                t.bounds = wkeRect{view->FromPage(n.box[0] - view->scrollX_), view->FromPage(n.box[1] - view->scrollY_),
                                   clamp(view->FromPage(n.box[2])), clamp(view->FromPage(n.box[3]))};
            t.rangeValue = n.range[0];
            t.rangeMin = n.range[1];
            t.rangeMax = n.range[2];
        }
        wkeAXTree tree{sizeof(wkeAXTree), static_cast<int>(told.size()), told.data()};
        view->axChanged_(view, view->axChangedParam_, &tree);
    });
}

// Turns the DOM node into an object handle, then calls `function` on it. True means only that the
// first command was sent; a later failure shows solely in `then` not running.
bool WebView::RunOnAxNode(int id, const char* function, json arguments, std::function<void(WebView&)> then)
{
    const AxNode* node = axTree_ ? axTree_->Find(id) : nullptr;
    if (!node || !node->domNode || !popupWorldContext_ || session_.empty() || !engine_.Running()) return false;
    Engine* engine = &engine_;
    const int serial = serial_;
    // Resolved in the library's own world: the page's scripts cannot stand in
    // for the element's methods there.
    Command("DOM.resolveNode",
            {{"backendNodeId", node->domNode}, {"executionContextId", popupWorldContext_}, {"objectGroup", kAxObjectGroup}},
            [engine, serial, function, arguments, then](const json& resolved, const std::string&) {
                WebView* view = LiveView(engine, serial);
                const std::string object = TextField(Field(resolved, "object"), "objectId");
                // The node may have left the page since the tree was read; without a handle the
                // action ends silently.
                if (!view || object.empty()) return;
                view->Command("Runtime.callFunctionOn",
                              {{"objectId", object}, {"functionDeclaration", function}, {"arguments", arguments},
                               {"userGesture", true}, {"returnByValue", true}},
                              [engine, serial, then](const json& result, const std::string&) {
                                  WebView* v = LiveView(engine, serial);
                                  if (!v) return;
                                  v->Command("Runtime.releaseObjectGroup", {{"objectGroup", kAxObjectGroup}});
                                  if (then && Field(Field(result, "result"), "value") == true) then(*v);
                              });
            });
    return true;
}

bool WebView::AxDefaultAction(int id)
{
    // Recorded before the node is looked up, so attempts that return false appear too.
    Record({{"kind", "ax-action"}, {"node", id}});
    return RunOnAxNode(id, kAxClickFunction, json::array(), {});
}

// Works from the DOM node id alone, so unlike RunOnAxNode it needs no pop-up world context.
bool WebView::AxFocus(int id)
{
    const AxNode* node = axTree_ ? axTree_->Find(id) : nullptr;
    if (!node || !node->domNode || !(node->states & WKE_AX_STATE_FOCUSABLE)) return false;
    Command("DOM.focus", {{"backendNodeId", node->domNode}});
    return true;
}

// Insertion waits until the selecting function has answered true, since it types into whatever is
// focused and selected. For empty text that function receives true and nothing is inserted
// afterwards.
bool WebView::AxSetValue(int id, const std::wstring& text)
{
    const AxNode* node = axTree_ ? axTree_->Find(id) : nullptr;
    const unsigned editable = WKE_AX_STATE_EDITABLE, refused = WKE_AX_STATE_READONLY | WKE_AX_STATE_DISABLED;
    if (!node || !(node->states & editable) || (node->states & refused)) return false;
    const std::string utf8 = qb::WideToUtf8(text);
    // Typed over the field's text: the page hears it as input, as a person's typing.
    return RunOnAxNode(id, kAxSelectContentFunction, json::array({{{"value", utf8.empty()}}}), [utf8](WebView& view) {
        if (!utf8.empty()) view.Command("Input.insertText", {{"text", utf8}});
    });
}

} // namespace qbwke
