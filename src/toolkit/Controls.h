#pragma once
// The built-in controls the layouts use.
#include "toolkit/Element.h"

namespace qbui {

// Title-bar area: pressing on it (or on decoration inside it) drags the window.
class SCaption : public SWindow {
    QBUI_CLASS_NAME(SCaption, SWindow, L"caption")
};

class SStatic : public SWindow {
    QBUI_CLASS_NAME(SStatic, SWindow, L"text")
public:
    UINT GetTextStyle() const { return GetTextFormat(); }
    void SetTextStyle(UINT style) { SetTextFormat(style); }
};

class SImageWnd : public SWindow {
    QBUI_CLASS_NAME(SImageWnd, SWindow, L"img")
public:
    // Shows this picture in place of the skin (one frame, stretched).
    void SetImage(BitmapPtr bitmap);
    bool SetImageFile(const std::wstring& path);  // false (image unchanged) when the file cannot be decoded

protected:
    // A picture with a name is a graphic; without one, decoration.
    LONG DefaultAccessibleRole() const override;
};

// Time-based progress for simple animations: Start(duration), then Progress()
// gives 0..100 until the duration has passed.
class SAnimator {
public:
    virtual ~SAnimator() = default;
    void Start(DWORD durationMs);
    void Stop() { duration_ = 0; }
    bool IsRunning() const { return duration_ != 0; }
    // 0..100; stops the animator when it reaches 100.
    int Progress();

private:
    DWORD start_ = 0;
    DWORD duration_ = 0;
};

// A button drawn only by its state skin (frames: normal, hover, pressed,
// disabled). With "animate" it fades from one state's frame to the next on
// the host's timeline, in "fadeTime" milliseconds.
class SImageButton : public SWindow, public ITimelineHandler {
    QBUI_CLASS_NAME(SImageButton, SWindow, L"imgbtn")
public:
    SImageButton();
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void OnDestroy() override { StopFade(); }
    void OnNextFrame() override;
    bool IsFading() const { return static_cast<bool>(fade_); }

protected:
    void DrawSkin(IRenderTarget& target, const RECT& rect) override;
    void OnStateChanged(unsigned oldState, unsigned newState) override;

private:
    void StopFade();
    bool animate_ = false;
    int fadeTime_ = 150;
    Registration fade_;  // on the host's timeline while fading
    int fromFrame_ = 0;
    int progress_ = 100;
    SAnimator animator_;
};

// A text button; state pictures come from the skin or from "normalimage",
// "hotimage", "pushedimage", "disabledimage" (file='x.png' source='l,t,r,b').
class SButton : public SWindow {
    QBUI_CLASS_NAME(SButton, SWindow, L"button")
public:
    SButton();
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void DrawBackground(IRenderTarget& target, const RECT& rect) override;

private:
    SkinPtr images_[4];  // normal, hot, pushed, disabled
};

class SHr : public SWindow {
    QBUI_CLASS_NAME(SHr, SWindow, L"hr")
public:
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void OnPaint(IRenderTarget& target) override;

private:
    Color lineColor_ = 0xFF000000;
    int lineSize_ = 1;
    bool vertical_ = false;
    bool dashed_ = false;
};

// A check box; "option"/radio buttons uncheck the others of their group.
class SCheckBox : public SWindow {
    QBUI_CLASS_NAME(SCheckBox, SWindow, L"check")
public:
    SCheckBox();
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void OnPaint(IRenderTarget& target) override;
    bool IsSelected() const { return IsChecked(); }
    virtual void Selected(bool selected);

protected:
    virtual void Toggle() { Selected(!IsChecked()); }
    // Mouse, keys and readers alike: toggle, then the click.
    void OnClicked() override;
    LONG DefaultAccessibleRole() const override;
    SkinPtr selectedImage_;
};

class SRadio : public SCheckBox {
    QBUI_CLASS_NAME(SRadio, SCheckBox, L"radio")
public:
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void Selected(bool selected) override;
    const std::wstring& Group() const { return group_; }

protected:
    void Toggle() override { Selected(true); }
    LONG DefaultAccessibleRole() const override;

private:
    std::wstring group_;
};

class SProgress : public SWindow {
    QBUI_CLASS_NAME(SProgress, SWindow, L"progress")
public:
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void OnPaint(IRenderTarget& target) override;
    int GetValue() const { return value_; }
    void SetValue(int value);  // kept within min..max
    int GetMinValue() const { return min_; }
    int GetMaxValue() const { return max_; }
    void SetRange(int minValue, int maxValue);
    // The share done, "0%" to "100%".
    std::wstring AccessibleValue() const override;

protected:
    LONG DefaultAccessibleRole() const override;

private:
    int min_ = 0, max_ = 100, value_ = 0;
    Color foreColor_ = 0xFF3C7FD0;
    SkinPtr foreImage_;
};

// A page of a tab control.
class STabPage : public SWindow {
    QBUI_CLASS_NAME(STabPage, SWindow, L"page")
public:
    const std::wstring& Title() const { return title_; }
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;

private:
    std::wstring title_;
};

// Pages without headers: only the current page is shown, filling the control.
class STabCtrl : public SWindow {
    QBUI_CLASS_NAME(STabCtrl, SWindow, L"tabctrl")
public:
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    bool CreateChildren(const XmlNode* node) override;
    void UpdateChildrenPosition() override;
    // Builds a page from a "page" node; returns its index, or -1 (logged).
    int InsertItem(const XmlNode* pageNode, int index = -1);
    // Loads a layout whose root is a "page" and inserts it.
    int InsertItemFromResource(const std::wstring& ref, int index = -1);
    bool RemoveItem(int index);
    // Ignores an index outside 0..count-1 and a selection that does not change.
    bool SetCurSel(int index);
    int GetCurSel() const { return cursel_; }
    int GetItemCount() const { return static_cast<int>(GetChildrenCount()); }
    STabPage* GetItem(int index) const;

private:
    int cursel_ = -1;
    int initialSel_ = 0;
};

// Stacks its children vertically or horizontally: fixed sizes first, the
// rest shares what is left; "padding"/"margin" around each child,
// "childpadding" between them, "inset" inside the box; optional scrolling.
class SBoxLayout : public SWindow {
    QBUI_CLASS_NAME(SBoxLayout, SWindow, L"box")
public:
    explicit SBoxLayout(bool vertical = true) : vertical_(vertical) {}
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void UpdateChildrenPosition() override;
    void PaintChildren(IRenderTarget& target, const RECT& dirty) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool IsDecorative() const override { return !scrollable_; }
    bool IsVertical() const { return vertical_; }
    int GetScrollPos() const { return scroll_; }
    int GetScrollRange() const { return maxScroll_; }  // 0 when everything fits
    void SetScrollPos(int pos);
    // Scrolls so that as much of the rectangle as fits is in view.
    void MakeVisible(const RECT& rect) override;

private:
    bool vertical_;
    int childPadding_ = 0;
    bool scrollable_ = false;
    int scroll_ = 0;
    int maxScroll_ = 0;
    int content_ = 0;
    int dragStart_ = -1;
    int dragScroll_ = 0;
    RECT Thumb() const;
};

class SVerticalLayout : public SBoxLayout {
    QBUI_CLASS_NAME(SVerticalLayout, SBoxLayout, L"vbox")
public:
    SVerticalLayout() : SBoxLayout(true) {}
};

class SHorizontalLayout : public SBoxLayout {
    QBUI_CLASS_NAME(SHorizontalLayout, SBoxLayout, L"hbox")
public:
    SHorizontalLayout() : SBoxLayout(false) {}
};

// Runs its skin's frames in a loop on the host's timeline ("speed" ms a frame).
class SAnimateImg : public SWindow, public ITimelineHandler {
    QBUI_CLASS_NAME(SAnimateImg, SWindow, L"animateimg")
public:
    HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, bool loading = false) override;
    void OnCreate() override;
    void OnDestroy() override;
    void OnNextFrame() override;
    void DrawBackground(IRenderTarget& target, const RECT& rect) override;

private:
    int speed_ = 50;
    int frame_ = 0;
    DWORD last_ = 0;
    Registration frames_;  // on the host's timeline while in a host
};

// The built-in element names of each vocabulary.
void RegisterLayoutVocabulary(class ElementFactory& factory);  // "window", "caption", "imgbtn", …
void RegisterMarkupVocabulary(class ElementFactory& factory);  // "Control", "VerticalLayout", "Button", …

} // namespace qbui
