#pragma once
// A channel through which a test in another process drives the engine inside
// a running program: it is open only when the program was started with the
// environment variable QB_WKE_TEST_PORT set. The test finds the engine's
// message window (FindWindowExW(HWND_MESSAGE, nullptr, kTestPortClass,
// kTestPortTitle)) and sends WM_COPYDATA with dwData kTestPortMagic and a
// UTF-8 JSON request:
//   {"call": "name", "args": "\"a\", 1", "view": 3 | "url": "...", "reply": "C:\\path.json"}
//   {"run": "script", "view": ... , "reply": ...}
//   {"record": true, "view": ..., "reply": ...}
// "record" is answered at once: the message's result is 0 and the view's
// record is written to the reply file. "call" and "run" never hold up the
// program's window: the message's result is kTestPortPending, and when the
// page answers, {"code": n, "text": "..."} is written to the reply file
// (whole: it appears under its name only when complete), with the code the
// call's jsType or a negative code as for wkeTestCallGlobalFunction. A page
// that never answers gets no reply file. Requests that fail before reaching
// a page (-1 no such view, -3 not a request) answer at once with that code.
// Without "view" and "url" the request goes to the oldest live view.
#include <windows.h>

#include <string>

#include <nlohmann/json.hpp>

namespace qbwke {

constexpr wchar_t kTestPortClass[] = L"QbWebEngineMessages";
constexpr wchar_t kTestPortTitle[] = L"QbWebEngineTestPort";
constexpr ULONG_PTR kTestPortMagic = 0x51425745;  // "QBWE"
constexpr LRESULT kTestPortPending = -10;

// A request {"targets": true, "reply": ...} is answered later with the
// number of page targets the engine runs ({"code": n, "text": ""}); every
// window a page opened is counted while it lives.

bool TestPortEnabled();
LRESULT HandleTestRequest(const std::string& json);
// The page targets in an answer to Target.getTargets; -1 when it is not one.
int CountPageTargets(const nlohmann::json& result);

} // namespace qbwke
