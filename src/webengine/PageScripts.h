#pragma once
// The scripts the engine runs in pages: the bridge that gives every page the
// program's functions, and the small questions the control asks of a page
// (the pointer's cursor, the caret).
#include <string>
#include <vector>

namespace qbwke {

// Pages call the program by a synchronous POST to this reserved address;
// ".invalid" never resolves, so nothing else can answer it.
constexpr char kBridgePrefix[] = "https://qb-bridge.invalid/call/";

// The binding through which the page reports a change of its title.
constexpr char kTitleBinding[] = "__qbTitleChanged";

// Defines each name as a global function of the top-level page that calls
// the program and returns its answer.
std::string BridgeScript(const std::vector<std::string>& names);

// The engine's cursor number for the page's pointer at (x, y).
std::string CursorQuery(int x, int y);
// [x, y, width, height] of the caret, in view coordinates.
std::string CaretQuery();

} // namespace qbwke
