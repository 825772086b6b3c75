// The element names of both vocabularies and the classes behind them. The
// two share their classes; they differ in names and in how two attributes are
// spelled (see ElementAttributes.cpp).
#include <memory>

#include "toolkit/Controls.h"
#include "toolkit/EditBox.h"
#include "toolkit/ElementFactory.h"

namespace qbui {

template <typename T>
static void Add(ElementFactory& f, const wchar_t* name)
{
    f.Register(name, [] { return std::unique_ptr<SWindow>(std::make_unique<T>()); });
}

void RegisterLayoutVocabulary(ElementFactory& f)
{
    Add<SWindow>(f, L"window");
    Add<SCaption>(f, L"caption");
    Add<SStatic>(f, L"text");
    Add<SImageWnd>(f, L"img");
    Add<SImageButton>(f, L"imgbtn");
    Add<SButton>(f, L"button");
    Add<SHr>(f, L"hr");
    Add<STabCtrl>(f, L"tabctrl");
    Add<STabPage>(f, L"page");
    Add<SProgress>(f, L"progress");
    Add<SCheckBox>(f, L"check");
    Add<SRadio>(f, L"radio");
    Add<SVerticalLayout>(f, L"vbox");
    Add<SHorizontalLayout>(f, L"hbox");
    Add<SAnimateImg>(f, L"animateimg");
    Add<SEdit>(f, L"edit");
}

void RegisterMarkupVocabulary(ElementFactory& f)
{
    Add<SWindow>(f, L"Control");
    Add<SWindow>(f, L"Container");
    Add<SVerticalLayout>(f, L"VerticalLayout");
    Add<SHorizontalLayout>(f, L"HorizontalLayout");
    Add<SStatic>(f, L"Label");
    Add<SStatic>(f, L"Text");
    Add<SButton>(f, L"Button");
    Add<SRadio>(f, L"Option");
    Add<SCheckBox>(f, L"CheckBox");
    Add<SProgress>(f, L"Progress");
    // This vocabulary's "padding" is the space around a child; "inset" is inside.
    f.SetSpelling(AttributeSpelling::Markup);
}

} // namespace qbui
