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
// The message's result is the call's jsType (or a negative code as for
// wkeTestCallGlobalFunction); with "reply" the result is also written to that
// file as {"code": n, "text": "..."} (for "record": the view's record).
// Without "view" and "url" the request goes to the oldest live view.
#include <windows.h>

#include <string>

namespace qbwke {

constexpr wchar_t kTestPortClass[] = L"QbWebEngineMessages";
constexpr wchar_t kTestPortTitle[] = L"QbWebEngineTestPort";
constexpr ULONG_PTR kTestPortMagic = 0x51425745;  // "QBWE"

bool TestPortEnabled();
LRESULT HandleTestRequest(const std::string& json);

} // namespace qbwke
