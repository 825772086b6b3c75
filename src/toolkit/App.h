#pragma once
// The application object of the first layout vocabulary: the render factory,
// the element factories by element name, the named element IDs, the resource
// providers with their UI definition, and the message loop.
#include <windows.h>
#include <memory>
#include <string>

#include "toolkit/Controls.h"
#include "toolkit/Element.h"
#include "toolkit/Render.h"
#include "toolkit/ResProvider.h"
#include "toolkit/UiResources.h"

namespace qbui {

class SApplication {
public:
    // Takes the render factory (which holds the image decoder). One per process.
    SApplication(std::unique_ptr<IRenderFactory> renderFactory, HINSTANCE instance, const wchar_t* hostClassName = L"QbUiHost");
    ~SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;

    static SApplication* getSingletonPtr();

    IRenderFactory* GetRenderFactory() const { return renderFactory_.get(); }
    HINSTANCE GetInstance() const { return instance_; }
    const std::wstring& GetHostClassName() const { return hostClassName_; }
    UiResources& Resources() { return resources_; }
    ElementFactory& Vocabulary() { return vocabulary_; }

    // Element factories: T needs a default constructor and QBUI_CLASS_NAME.
    template <typename T>
    void RegisterWindowClass()
    {
        vocabulary_.Register(T::ClassName(), [] { return std::unique_ptr<SWindow>(std::make_unique<T>()); });
    }
    void RegisterWndFactory(const std::wstring& elementName, ElementFactory::Creator creator)
    {
        vocabulary_.Register(elementName, std::move(creator));
    }
    // Named element IDs. With sorted = true the table must be in ascending
    // name order; a table out of order is logged and still taken.
    void InitXmlNamedID(const wchar_t* const names[], const int ids[], int count, bool sorted);
    int GetNamedID(const std::wstring& name) const { return vocabulary_.NamedId(name); }

    // Adds a resource provider and reads its UI definition (fonts, strings,
    // colours, skins, styles), when `uidef` is given. False when the UI
    // definition is missing or broken (logged); the provider stays added.
    bool AddResProvider(std::shared_ptr<IResProvider> provider, const wchar_t* uidef = L"uidef:xml_init");
    // Optional system resources: their UI definition and images are read now,
    // so the module they come from may be unloaded afterwards.
    bool LoadSystemNamedResource(IResProvider& provider, const wchar_t* uidef = L"uidef:xml_init");

    // Runs the message loop until the main window (a host with appWnd="1")
    // is destroyed, or WM_QUIT arrives; returns the exit code.
    int Run(HWND mainWnd);

private:
    std::unique_ptr<IRenderFactory> renderFactory_;
    HINSTANCE instance_;
    std::wstring hostClassName_;
    UiResources resources_;
    ElementFactory vocabulary_;
};

} // namespace qbui
