#pragma once
// What layouts refer to by name: images, skins (image lists with state
// frames), fonts, strings, colours, style classes and per-element defaults.
#include <windows.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Render.h"
#include "toolkit/ResProvider.h"
#include "toolkit/Values.h"
#include "toolkit/XmlDoc.h"

namespace qbui {

// Element states a skin can show. Frames of an image list are ordered
// normal, hover, pressed (also checked), disabled.
enum ElementState : unsigned {
    kStateNormal = 0,
    kStateHover = 1,
    kStatePressed = 2,
    kStateChecked = 4,
    kStateDisabled = 8,
    kStateFocused = 16,
};
int FrameForState(unsigned state, int frames);

class ISkin {
public:
    virtual ~ISkin() = default;
    virtual void Draw(IRenderTarget& target, const RECT& rect, int frame, BYTE alpha) const = 0;
    virtual SIZE FrameSize() const = 0;
    virtual int Frames() const = 0;
};

// An image list: `frames` pictures of equal size stacked vertically or side
// by side, optionally cut from a source rectangle and drawn nine-grid.
class SSkinImgList : public ISkin {
public:
    SSkinImgList(BitmapPtr bitmap, int frames, bool vertical);
    void SetSource(const RECT& source) { source_ = source; }
    void SetMargins(const RECT& margins) { margins_ = margins; }
    void Draw(IRenderTarget& target, const RECT& rect, int frame, BYTE alpha) const override;
    SIZE FrameSize() const override;
    int Frames() const override { return frames_; }

private:
    BitmapPtr bitmap_;
    int frames_;
    bool vertical_;
    RECT source_;
    RECT margins_{};
};
using SkinPtr = std::shared_ptr<ISkin>;

class UiResources {
public:
    UiResources();
    ~UiResources();

    // Providers are searched newest first.
    void AddProvider(std::shared_ptr<IResProvider> provider);
    void SetDecoder(IImgDecoderFactory* decoder) { decoder_ = decoder; }
    // "TYPE:NAME", or a plain name for archive and folder providers.
    bool GetRaw(const std::wstring& ref, std::vector<uint8_t>& out) const;
    bool HasRaw(const std::wstring& ref) const;
    // Parses a layout; on failure logs the file and position and returns false.
    bool LoadXml(const std::wstring& ref, XmlDoc& doc) const;

    BitmapPtr LoadImage(const std::wstring& ref);  // cached; null and a log line when missing or bad
    // A named skin of the UI definition, or null (logged).
    SkinPtr GetSkin(const std::wstring& name);
    void AddSkin(const std::wstring& name, SkinPtr skin) { skins_[name] = std::move(skin); }
    // A skin from "file='x.png' source='…' corner='…'" or "x.png"; cached.
    SkinPtr ImageSkin(const std::wstring& text);

    // Fonts: the default, and an indexed table (fonts referred to by number).
    void SetDefaultFont(const FontSpec& spec) { defaultFont_ = spec; }
    const FontSpec& DefaultFont() const { return defaultFont_; }
    void SetIndexedFont(int index, const FontSpec& spec, bool isDefault);
    bool IndexedFont(int index, FontSpec& out) const;
    HFONT GetFont(const FontSpec& spec, float scale);  // missing face/size taken from the default

    void SetString(const std::wstring& name, const std::wstring& value) { strings_[name] = value; }
    void SetColor(const std::wstring& name, Color value) { colors_[name] = value; }
    // Resolves "@string/x" and "@color/x"; other text is returned as it is.
    std::wstring Resolve(const std::wstring& value) const;

    // Attribute sets: style classes ("class" attribute) and defaults per element name.
    void SetStyle(const std::wstring& name, std::vector<XmlAttr> attrs) { styles_[name] = std::move(attrs); }
    const std::vector<XmlAttr>* Style(const std::wstring& name) const;
    void SetElementDefaults(const std::wstring& element, std::vector<XmlAttr> attrs) { defaults_[element] = std::move(attrs); }
    const std::vector<XmlAttr>* ElementDefaults(const std::wstring& element) const;

    // Reads a UI definition: <uidef> with <font face size/>, <string name="value"/>,
    // <color name="#…"/>, <skin><imglist name src states vertical margin/></skin>,
    // <style><class name …attributes/></style>. False (logged) on any error.
    bool LoadUiDef(const std::wstring& ref);

private:
    std::vector<std::shared_ptr<IResProvider>> providers_;
    IImgDecoderFactory* decoder_ = nullptr;
    std::map<std::wstring, BitmapPtr> images_;
    std::map<std::wstring, SkinPtr> skins_;
    std::map<std::wstring, SkinPtr> imageSkins_;
    FontSpec defaultFont_;
    std::map<int, FontSpec> indexedFonts_;
    std::map<std::pair<FontSpec, int>, HFONT> fonts_;
    std::map<std::wstring, std::wstring> strings_;
    std::map<std::wstring, Color> colors_;
    std::map<std::wstring, std::vector<XmlAttr>> styles_;
    std::map<std::wstring, std::vector<XmlAttr>> defaults_;
};

} // namespace qbui
