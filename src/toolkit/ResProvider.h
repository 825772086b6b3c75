#pragma once
// Where layouts, images and skins come from. A reference is "TYPE:NAME" for
// module resources ("LAYOUT:XML_MAINWND", "PNG:png_close") or a plain file
// name inside an archive or folder ("main_frame.xml").
#include <windows.h>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/ZipArchive.h"

namespace qbui {

class IResProvider {
public:
    virtual ~IResProvider() = default;
    // type may be empty for providers that hold plain file names.
    virtual bool GetRawBuffer(const std::wstring& type, const std::wstring& name, std::vector<uint8_t>& out) = 0;
    virtual bool HasResource(const std::wstring& type, const std::wstring& name) = 0;
};

// Splits "TYPE:NAME" into its parts; a text without ':' is a name only.
void SplitResRef(const std::wstring& ref, std::wstring& type, std::wstring& name);

// Resources of a module (named types such as "LAYOUT" or "PNG"; names and
// types compared without regard to case, as the resource loader does).
class SResProviderPE : public IResProvider {
public:
    explicit SResProviderPE(HMODULE module) : module_(module) {}
    bool Init() { return module_ != nullptr; }
    bool GetRawBuffer(const std::wstring& type, const std::wstring& name, std::vector<uint8_t>& out) override;
    bool HasResource(const std::wstring& type, const std::wstring& name) override;

private:
    HMODULE module_;
};

// Files of a folder; the type is ignored. For tools and tests.
class SResProviderFiles : public IResProvider {
public:
    explicit SResProviderFiles(std::wstring folder);
    bool GetRawBuffer(const std::wstring& type, const std::wstring& name, std::vector<uint8_t>& out) override;
    bool HasResource(const std::wstring& type, const std::wstring& name) override;

private:
    std::wstring folder_;  // ends with a backslash
};

// Buffers added in code, keyed by type and name (case-insensitive).
class SResProviderMemory : public IResProvider {
public:
    void Add(const std::wstring& type, const std::wstring& name, std::string bytes);
    bool GetRawBuffer(const std::wstring& type, const std::wstring& name, std::vector<uint8_t>& out) override;
    bool HasResource(const std::wstring& type, const std::wstring& name) override;

private:
    std::map<std::wstring, std::string> items_;
};

// Entries of a zip archive, taken from a module resource (for example type
// "ZIPRES", name "SKINDATA") or from memory. The type is ignored.
class SResProviderZip : public IResProvider {
public:
    bool OpenResource(HMODULE module, const std::wstring& type, const std::wstring& name);
    bool OpenMemory(const void* data, size_t size);
    bool GetRawBuffer(const std::wstring& type, const std::wstring& name, std::vector<uint8_t>& out) override;
    bool HasResource(const std::wstring& type, const std::wstring& name) override;
    const ZipArchive& Archive() const { return zip_; }

private:
    ZipArchive zip_;
};

} // namespace qbui
