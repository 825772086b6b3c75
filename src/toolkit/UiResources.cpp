/*
 * Turns the names used in layouts into bytes, bitmaps, skins, fonts and text. Raw data comes from
 * the first provider that delivers it, and images, image skins and fonts are cached once made.
 * LoadUiDef fills the tables for strings, colours, skins and styles, which the lookups then read,
 * so it has to run before the names it defines are used. Failed loads are not cached, so each new
 * request tries again and logs again.
 */
#include "toolkit/UiResources.h"

#include <cmath>

#include "foundation/DebugLog.h"

namespace qbui {

int FrameForState(unsigned state, int frames)
{
    int frame = 0;
    // The order of the tests is the priority: disabled beats pressed or checked, which beats
    // hover. Focus alone gives frame 0.
    if (state & kStateDisabled) frame = 3;
    else if (state & (kStatePressed | kStateChecked)) frame = 2;
    else if (state & kStateHover) frame = 1;
    // With too few frames, disabled falls back to normal and the others to the last frame. With 2
    // frames, pressed gives 1; with 3 frames, disabled gives 0 rather than looking pressed.
    if (frame >= frames) frame = (frame == 3 || frames <= 0) ? 0 : frames - 1;
    return frame;
}

// At least one frame is kept because FrameSize divides by the count. The source starts as the
// whole bitmap and is read from the member, as the parameter has already been moved from.
SSkinImgList::SSkinImgList(BitmapPtr bitmap, int frames, bool vertical)
    : bitmap_(std::move(bitmap)), frames_(frames < 1 ? 1 : frames), vertical_(vertical)
{
    source_ = {0, 0, bitmap_ ? bitmap_->Width() : 0, bitmap_ ? bitmap_->Height() : 0};
}

// Whole-number division drops leftover pixels: 100 pixels across 3 frames gives 33 each, and the
// last column is never drawn.
SIZE SSkinImgList::FrameSize() const
{
    int w = source_.right - source_.left, h = source_.bottom - source_.top;
    return vertical_ ? SIZE{w, h / frames_} : SIZE{w / frames_, h};
}

void SSkinImgList::Draw(IRenderTarget& target, const RECT& rect, int frame, BYTE alpha) const
{
    if (!bitmap_) return;
    // An index outside the list shows the normal frame instead of reading beyond the source.
    if (frame < 0 || frame >= frames_) frame = 0;
    SIZE size = FrameSize();
    RECT source = source_;
    if (vertical_) {
        source.top += size.cy * frame;
        source.bottom = source.top + size.cy;
    } else {
        // Frames count from the source's own edge: with left 10 and frames 30 wide, frame 2 covers
        // 70 to 100.
        source.left += size.cx * frame;
        source.right = source.left + size.cx;
    }
    target.DrawBitmap9(rect, *bitmap_, source, margins_, alpha);
}

UiResources::UiResources()
{
    defaultFont_.face = L"宋体";
    defaultFont_.size = 12;
}

// The map owns the font handles, so those returned by GetFont end with this object and callers
// must not delete them.
UiResources::~UiResources()
{
    for (auto& f : fonts_) DeleteObject(f.second);
}

void UiResources::AddProvider(std::shared_ptr<IResProvider> provider)
{
    // Inserting at the front lets a later provider override earlier ones. Images already cached
    // keep their old picture.
    if (provider) providers_.insert(providers_.begin(), std::move(provider));
}

bool UiResources::GetRaw(const std::wstring& ref, std::vector<uint8_t>& out) const
{
    std::wstring type, name;
    SplitResRef(ref, type, name);
    // A provider that has the name but fails to read it doesn't end the search; the next one is
    // asked.
    for (const auto& p : providers_)
        if (p->GetRawBuffer(type, name, out)) return true;
    return false;
}

bool UiResources::HasRaw(const std::wstring& ref) const
{
    std::wstring type, name;
    SplitResRef(ref, type, name);
    for (const auto& p : providers_)
        if (p->HasResource(type, name)) return true;
    return false;
}

bool UiResources::LoadXml(const std::wstring& ref, XmlDoc& doc) const
{
    std::vector<uint8_t> bytes;
    if (!GetRaw(ref, bytes)) {
        qb::DebugLog(L"ui: %ls:0:0: layout resource not found", ref.c_str());
        return false;
    }
    // The reference is passed along as the document's name for its error messages.
    if (!doc.Parse(bytes.data(), bytes.size(), ref)) {
        qb::DebugLog(L"ui: %ls", doc.Error().c_str());
        return false;
    }
    return true;
}

BitmapPtr UiResources::LoadImage(const std::wstring& ref)
{
    auto it = images_.find(ref);
    if (it != images_.end()) return it->second;
    std::vector<uint8_t> bytes;
    if (!GetRaw(ref, bytes)) {
        qb::DebugLog(L"ui: image '%ls' not found", ref.c_str());
        return nullptr;
    }
    // The decoder is only borrowed, so one given to SetDecoder must outlive its use here.
    IImgDecoderFactory& decoder = decoder_ ? *decoder_ : DefaultImgDecoder();
    BitmapPtr bitmap = decoder.Decode(bytes.data(), bytes.size());
    if (!bitmap) {
        qb::DebugLog(L"ui: image '%ls' cannot be decoded", ref.c_str());
        return nullptr;
    }
    images_[ref] = bitmap;
    return bitmap;
}

SkinPtr UiResources::GetSkin(const std::wstring& name)
{
    auto it = skins_.find(name);
    if (it != skins_.end()) return it->second;
    qb::DebugLog(L"ui: skin '%ls' not defined", name.c_str());
    return nullptr;
}

// The cache key is the raw text, so two spellings of one image make two skins, though they share a
// bitmap when the file reference is the same.
SkinPtr UiResources::ImageSkin(const std::wstring& text)
{
    auto it = imageSkins_.find(text);
    if (it != imageSkins_.end()) return it->second;
    ImageRef ref;
    if (!ParseImageRef(text, ref)) {
        qb::DebugLog(L"ui: image reference '%ls' cannot be read", text.c_str());
        return nullptr;
    }
    BitmapPtr bitmap = LoadImage(ref.file);
    if (!bitmap) return nullptr;
    auto skin = std::make_shared<SSkinImgList>(bitmap, 1, true);
    if (ref.hasSource) {
        RECT s = ref.source;
        // An empty or outlying rectangle is refused before it reaches the skin: on an image 20
        // wide, a source from 10 to 30 fails.
        if (s.left < 0 || s.top < 0 || s.right > bitmap->Width() || s.bottom > bitmap->Height() || s.left >= s.right || s.top >= s.bottom) {
            qb::DebugLog(L"ui: source rectangle of '%ls' lies outside the image", text.c_str());
            return nullptr;
        }
        skin->SetSource(s);
    }
    skin->SetMargins(ref.corner);
    imageSkins_[text] = skin;
    return skin;
}

void UiResources::SetIndexedFont(int index, const FontSpec& spec, bool isDefault)
{
    indexedFonts_[index] = spec;
    // The default is a copy, so redefining this index later without isDefault leaves the default
    // font as it was.
    if (isDefault) defaultFont_ = spec;
}

// When the index is unknown, out keeps what the caller put there.
bool UiResources::IndexedFont(int index, FontSpec& out) const
{
    auto it = indexedFonts_.find(index);
    if (it == indexedFonts_.end()) return false;
    out = it->second;
    return true;
}

HFONT UiResources::GetFont(const FontSpec& requested, float scale)
{
    FontSpec spec = requested;
    // Gaps are filled before the key is built, so a request without a face shares its entry with
    // one that names the default face.
    if (spec.face.empty()) spec.face = defaultFont_.face;
    if (spec.size <= 0) spec.size = defaultFont_.size > 0 ? defaultFont_.size : 12;
    // The scaled height is part of the key, so each scale gets its own font: size 12 at 1.5 gives
    // 18.
    int height = static_cast<int>(std::lround(spec.size * scale));
    auto key = std::make_pair(spec, height);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    LOGFONTW lf{};
    // A negative height asks GDI for character height, without the internal leading that a
    // positive one would include.
    lf.lfHeight = -height;
    lf.lfWeight = spec.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = spec.italic;
    lf.lfUnderline = spec.underline;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;  // grey levels: text is drawn through a coverage mask
    // Copying one character less than the field holds keeps the terminator from the zeroed
    // structure when a face name is too long.
    wcsncpy(lf.lfFaceName, spec.face.c_str(), LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    if (font) fonts_[key] = font;
    return font;
}

// Looks up one level only: a string whose value is itself "@string/y" comes back as that text. An
// undefined name is logged and the reference is returned unchanged.
std::wstring UiResources::Resolve(const std::wstring& value) const
{
    if (value.rfind(L"@string/", 0) == 0) {
        auto it = strings_.find(value.substr(8));
        if (it != strings_.end()) return it->second;
        qb::DebugLog(L"ui: string '%ls' not defined", value.c_str());
    } else if (value.rfind(L"@color/", 0) == 0) {
        auto it = colors_.find(value.substr(7));
        if (it != colors_.end()) {
            wchar_t text[16];
            // Eight digits keep the leading zeros, so 0x00FF0000 becomes "#00FF0000".
            swprintf(text, 16, L"#%08X", it->second);
            return text;
        }
        qb::DebugLog(L"ui: colour '%ls' not defined", value.c_str());
    }
    return value;
}

// The pointer leads into the table. Adding other styles leaves it valid, but setting this name
// again replaces the attributes behind it.
const std::vector<XmlAttr>* UiResources::Style(const std::wstring& name) const
{
    auto it = styles_.find(name);
    return it == styles_.end() ? nullptr : &it->second;
}

const std::vector<XmlAttr>* UiResources::ElementDefaults(const std::wstring& element) const
{
    auto it = defaults_.find(element);
    return it == defaults_.end() ? nullptr : &it->second;
}

// Reads on after a bad entry so that one run logs every problem. False therefore doesn't mean
// nothing was loaded: good entries stay in the tables, and a repeated name replaces the earlier
// one.
bool UiResources::LoadUiDef(const std::wstring& ref)
{
    XmlDoc doc;
    if (!LoadXml(ref, doc)) return false;
    const XmlNode* root = doc.Root();
    bool ok = true;
    auto bad = [&](const XmlNode& n, const std::wstring& what) {
        qb::DebugLog(L"ui: %ls: %ls", n.Where().c_str(), what.c_str());
        ok = false;
    };
    for (const auto& section : root->children) {
        if (section->name == L"font") {
            // Starting from the current default means a missing or bad attribute keeps its old
            // value while the other still applies.
            FontSpec spec = defaultFont_;
            int size = 0;
            if (const wchar_t* face = section->Attr(L"face")) spec.face = face;
            if (const wchar_t* s = section->Attr(L"size")) {
                if (ParseInt(s, size) && size > 0) spec.size = size;
                else bad(*section, L"bad font size");
            }
            defaultFont_ = spec;
        } else if (section->name == L"string") {
            // Each attribute is one entry, its name being the string's name.
            for (const auto& a : section->attrs) strings_[a.name] = a.value;
        } else if (section->name == L"color") {
            for (const auto& a : section->attrs) {
                Color c;
                if (ParseColor(a.value, c)) colors_[a.name] = c;
                else bad(*section, L"bad colour '" + a.name + L"'");
            }
        } else if (section->name == L"skin") {
            for (const auto& s : section->children) {
                const wchar_t* name = s->Attr(L"name");
                const wchar_t* src = s->Attr(L"src");
                if (!name || !src) {
                    bad(*s, L"skin without name or src");
                    continue;
                }
                int states = 1;
                bool vertical = false;
                RECT margins{};
                // An absent attribute keeps the preset above; a present but unreadable one drops
                // this skin and goes on to the next.
                if (const wchar_t* v = s->Attr(L"states"); v && (!ParseInt(v, states) || states < 1 || states > 64)) {
                    bad(*s, L"bad states");
                    continue;
                }
                if (const wchar_t* v = s->Attr(L"vertical"); v && !ParseBool(v, vertical)) {
                    bad(*s, L"bad vertical");
                    continue;
                }
                if (const wchar_t* v = s->Attr(L"margin"); v && !ParseRect(v, margins)) {
                    bad(*s, L"bad margin");
                    continue;
                }
                // Loading through the cache lets several skins cut from one file share its bitmap.
                BitmapPtr bitmap = LoadImage(src);
                if (!bitmap) {
                    bad(*s, std::wstring(L"skin image '") + src + L"' missing");
                    continue;
                }
                auto skin = std::make_shared<SSkinImgList>(bitmap, states, vertical);
                skin->SetMargins(margins);
                skins_[name] = skin;
            }
        } else if (section->name == L"style") {
            for (const auto& c : section->children) {
                const wchar_t* name = c->Attr(L"name");
                if (!name) {
                    bad(*c, L"style class without name");
                    continue;
                }
                std::vector<XmlAttr> attrs;
                for (const auto& a : c->attrs)
                    if (a.name != L"name") attrs.push_back(a);
                styles_[name] = attrs;
            }
        } else {
            bad(*section, L"unknown section <" + section->name + L">");
        }
    }
    return ok;
}

} // namespace qbui
