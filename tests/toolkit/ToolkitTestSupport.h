#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

#include "support/TestSandbox.h"
#include "toolkit/App.h"
#include "toolkit/HostCore.h"

namespace tktest {

// A file of the generated fixtures (images, archives) or of the source fixtures.
std::wstring FixturePath(const wchar_t* name);
std::wstring SourceFixturePath(const wchar_t* name);
std::string ReadBytes(const std::wstring& path);

// Sends the toolkit's debug log to a file for the lifetime of this object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string Text() const;
    bool Contains(const std::string& utf8) const { return Text().find(utf8) != std::string::npos; }

private:
    qbtest::TempFolder folder_;
    std::wstring previous_;
};

// An application object over an in-memory provider holding the test images
// ("PNG:btn4v", "PNG:strip3h", "PNG:glass", "PNG:bad") and what tests add.
class TestApp {
public:
    TestApp();
    ~TestApp();
    qbui::SApplication& App() { return *app_; }
    qbui::SResProviderMemory& Provider() { return *provider_; }
    // Adds "LAYOUT:<name>" with this XML text.
    void AddLayout(const std::wstring& name, const std::string& xml);
    // Adds "uidef:xml_init" and loads it; returns the load result.
    bool LoadUiDef(const std::string& xml);

private:
    std::unique_ptr<qbui::SApplication> app_;
    std::shared_ptr<qbui::SResProviderMemory> provider_;
};

// The system's "always show keyboard cues" setting, off while this lives and
// put back afterwards: focus rings then wait for the keyboard, as on a default
// desktop (Wine's default has them on). Hosts read it when they are made.
class KeyboardCuesOff {
public:
    KeyboardCuesOff();
    ~KeyboardCuesOff();
    KeyboardCuesOff(const KeyboardCuesOff&) = delete;
    KeyboardCuesOff& operator=(const KeyboardCuesOff&) = delete;

private:
    BOOL was_ = FALSE;
};

// Pumps pending messages (and timeline frames) for about `ms` milliseconds.
void Pump(DWORD ms = 0);

// The colour (0xAARRGGBB, premultiplied) of a pixel of a host's back buffer.
uint32_t PixelAt(const qbui::SHostCore& host, int x, int y);

} // namespace tktest
