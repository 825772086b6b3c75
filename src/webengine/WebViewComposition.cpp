// The input method's composition in the page: the text being composed shows
// inline in the focused field, underlined, until it is committed (inserted
// once, in its place) or taken away.
#include "webengine/WebView.h"

#include <algorithm>
#include <climits>
#include <string>

#include "foundation/Text.h"

namespace qbwke {

void WebView::SetComposition(const std::wstring& text, int selectionStart, int selectionEnd)
{
    if (text.empty()) {
        CancelComposition();
        return;
    }
    int length = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
    int start = std::clamp(selectionStart, 0, length);
    int end = std::clamp(selectionEnd, start, length);
    std::string utf8 = qb::WideToUtf8(text);
    Record({{"kind", "composition"}, {"text", utf8}, {"start", start}, {"end", end}});
    if (session_.empty()) return;
    composing_ = true;
    // The caret stands in the composition: the candidate window follows it.
    Command("Input.imeSetComposition", {{"text", utf8}, {"selectionStart", start}, {"selectionEnd", end}},
            CaretAfterInput());
}

void WebView::CommitComposition(const std::wstring& text)
{
    if (text.empty()) {
        CancelComposition();
        return;
    }
    std::string utf8 = qb::WideToUtf8(text);
    Record({{"kind", "commit"}, {"text", utf8}});
    if (session_.empty()) return;
    composing_ = false;
    // Replaces the composition when there is one, else goes in at the caret.
    Command("Input.insertText", {{"text", utf8}}, CaretAfterInput());
}

void WebView::CancelComposition()
{
    Record({{"kind", "cancel-composition"}, {"composing", composing_}});
    if (!composing_ || session_.empty()) return;
    composing_ = false;
    Command("Input.imeSetComposition", {{"text", ""}, {"selectionStart", 0}, {"selectionEnd", 0}}, CaretAfterInput());
}

} // namespace qbwke
