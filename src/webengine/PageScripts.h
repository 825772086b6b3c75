#pragma once
// The scripts the engine runs in pages: the bridge that gives trusted pages
// the program's functions, and the small questions the control asks of a page
// (the pointer's cursor, the caret).
#include <string>
#include <vector>

namespace qbwke {

// Pages call the program by a synchronous POST to this reserved address;
// ".invalid" never resolves, so nothing else can answer it.
constexpr char kBridgePrefix[] = "https://qb-bridge.invalid/call/";

// The binding through which the page reports a change of its title.
constexpr char kTitleBinding[] = "__qbTitleChanged";

// Defines each name as a global function of a top-level page that calls the
// program and returns its answer: in pages of the trusted origins, and in
// documents without a web origin (the program's own blank, data and file
// pages). Other pages get nothing; the engine checks every call anyway. Each
// call carries `key`, which only this script knows, so a request written by
// hand (a page's own, a worker's) is told apart from a call.
std::string BridgeScript(const std::vector<std::string>& names, const std::vector<std::string>& trustedOrigins,
                         const std::string& key);

// [the engine's cursor number, the `title` over it] for the page's pointer at (x, y).
std::string CursorQuery(int x, int y);
// [x, y, width, height] of the caret, in view coordinates.
std::string CaretQuery();

} // namespace qbwke
