#pragma once
// Starting the UI toolkit, showing the main window until it closes, and
// taking everything down again.
#include "toolkit/App.h"

#include <memory>
#include <string>

// The toolkit start-up object.
class SOUIEngine {
public:
    SOUIEngine() = default;
    ~SOUIEngine();
    SOUIEngine(const SOUIEngine&) = delete;
    SOUIEngine& operator=(const SOUIEngine&) = delete;

    // Render factory, image decoder by module name, application object with
    // the host window class "SOUIHOST". False (logged) when a piece cannot be made.
    bool Init(HINSTANCE instance);
    qbui::SApplication* App() const { return app_.get(); }
    void Destroy() { app_.reset(); }

    std::wstring imageDecoderName = L"imgdecoder-gdip";

private:
    std::unique_ptr<qbui::SApplication> app_;
};

// The named element IDs the layouts and the code share (sorted by name).
struct NamedElementIds {
    const wchar_t* const* names;
    const int* ids;
    int count;
};
NamedElementIds OfficeNamedElementIds();

// Registers the program's elements, IDs and resources with a started toolkit.
bool RegisterOfficeUi(qbui::SApplication& app, HINSTANCE instance);

// The whole UI run; the message loop's result, or 0 when the toolkit cannot start.
int RunOfficeUi(HINSTANCE instance);
