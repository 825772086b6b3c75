#pragma once
// The library's own script in every page, kept in an isolated world the
// page's scripts cannot see: it learns of the pop-ups the engine would draw
// outside the page image (select lists, the context menu) and reports them
// through a binding of that world. What it reports still comes from the
// page's content and is checked here before anything uses it.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qbwke {

constexpr char kPopupWorld[] = "qb-popups";
constexpr char kPopupBinding[] = "__qbPopupReport";

// Bounds of what a report may carry; a report past them is refused whole.
constexpr size_t kMaxPopupReport = 4u * 1024 * 1024;
constexpr size_t kMaxPopupItems = 5000;
constexpr size_t kMaxItemText = 1000;
constexpr size_t kMaxLinkText = 32u * 1024;

struct SelectPopupReport {
    int id = 0;
    int box[4] = {};  // x, y, width, height in view coordinates
    int selected = -1;
    std::vector<std::wstring> texts;
    std::vector<int> disabled;
};

struct ContextMenuReport {
    int x = 0, y = 0;
    std::wstring link;  // the absolute address of the link under the mouse, or empty
    bool editable = false;
    bool selection = false;
};

// Which kind of report a payload is: "select", "menu", "ax" (the page changed,
// for its accessibility tree), or empty for none of them.
std::string PopupReportKind(const nlohmann::json& report);
// False for a report that is not of the expected shape or past the bounds.
bool ParseSelectPopup(const nlohmann::json& report, SelectPopupReport& out);
bool ParseContextMenu(const nlohmann::json& report, ContextMenuReport& out);

std::string PopupWorldScript();
// Sets the select list of pop-up `id` to option `index` as a person's choice
// would (-1: the list was closed without a choice).
std::string PopupPickScript(int id, int index);
// The selected text (of the focused field, or of the page); `cut` also
// deletes it where it can be edited.
std::string SelectedTextScript(bool cut);

} // namespace qbwke
