/*
 * Looks up resource bytes by type and name in four kinds of store: a module's resources, a folder
 * on disk, buffers held in memory and a zip archive. SplitResRef cuts a reference into the two
 * parts that the lookups take. A lookup that finds nothing returns false, which lets a caller try
 * one provider after another. The zip provider has to be opened first, and its module route
 * borrows the module provider to fetch the archive bytes.
 */
#include "toolkit/ResProvider.h"

#include "foundation/DebugLog.h"
#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

namespace qbui {

// Only the first colon separates, so "PNG:a:b" gives type "PNG" and name "a:b". ref must not be
// the same object as type, because ref is read again after type is written.
void SplitResRef(const std::wstring& ref, std::wstring& type, std::wstring& name)
{
    size_t colon = ref.find(L':');
    if (colon == std::wstring::npos) {
        type.clear();
        name = ref;
    } else {
        type = ref.substr(0, colon);
        name = ref.substr(colon + 1);
    }
}

bool SResProviderPE::GetRawBuffer(const std::wstring& type, const std::wstring& name, std::vector<uint8_t>& out)
{
    out.clear();
    // A plain name without a type never matches here, so such references are left to the other
    // providers.
    if (!module_ || type.empty() || name.empty()) return false;
    // The API takes the name before the type, the reverse of this method's own order.
    HRSRC info = FindResourceW(module_, name.c_str(), type.c_str());
    if (!info) return false;
    DWORD size = SizeofResource(module_, info);
    HGLOBAL handle = LoadResource(module_, info);
    const void* data = handle ? LockResource(handle) : nullptr;
    if (!data) return false;
    // The copy gives the caller bytes that don't depend on the module staying loaded.
    out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return true;
}

bool SResProviderPE::HasResource(const std::wstring& type, const std::wstring& name)
{
    return module_ && !type.empty() && !name.empty() && FindResourceW(module_, name.c_str(), type.c_str()) != nullptr;
}

SResProviderFiles::SResProviderFiles(std::wstring folder) : folder_(std::move(folder))
{
    // Names are appended directly, so a separator is added unless the folder already ends in one;
    // an empty folder stays empty and names are then used as given.
    if (!folder_.empty() && folder_.back() != L'\\' && folder_.back() != L'/') folder_ += L'\\';
}

bool SResProviderFiles::GetRawBuffer(const std::wstring&, const std::wstring& name, std::vector<uint8_t>& out)
{
    out.clear();
    // Two dots anywhere refuse the name, so "a..b.png" fails as well as "..\b.png".
    if (name.empty() || name.find(L"..") != std::wstring::npos) return false;
    qb::UniqueFile file(CreateFileW((folder_ + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    // The 64 MB limit also keeps the size within the DWORD that ReadFile takes.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64LL * 1024 * 1024) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file succeeds with an empty buffer and skips the read; a short read counts as
    // failure and leaves no partial data behind.
    if (!out.empty() && (!ReadFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr) || got != out.size())) {
        out.clear();
        return false;
    }
    return true;
}

bool SResProviderFiles::HasResource(const std::wstring&, const std::wstring& name)
{
    if (name.empty() || name.find(L"..") != std::wstring::npos) return false;
    DWORD attributes = GetFileAttributesW((folder_ + name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void SResProviderMemory::Add(const std::wstring& type, const std::wstring& name, std::string bytes)
{
    // Add and both lookups must build the key the same way: "PNG" and "Close" become "png:close".
    // Adding the same key again replaces the bytes.
    items_[qb::ToLower(type + L":" + name)] = std::move(bytes);
}

bool SResProviderMemory::GetRawBuffer(const std::wstring& type, const std::wstring& name, std::vector<uint8_t>& out)
{
    out.clear();
    auto it = items_.find(qb::ToLower(type + L":" + name));
    if (it == items_.end()) return false;
    out.assign(it->second.begin(), it->second.end());
    return true;
}

bool SResProviderMemory::HasResource(const std::wstring& type, const std::wstring& name)
{
    return items_.count(qb::ToLower(type + L":" + name)) != 0;
}

bool SResProviderZip::OpenResource(HMODULE module, const std::wstring& type, const std::wstring& name)
{
    SResProviderPE pe(module);
    std::vector<uint8_t> bytes;
    if (!pe.GetRawBuffer(type, name, bytes)) {
        qb::DebugLog(L"ui: zip resource %ls:%ls not found", type.c_str(), name.c_str());
        return false;
    }
    return OpenMemory(bytes.data(), bytes.size());
}

bool SResProviderZip::OpenMemory(const void* data, size_t size)
{
    if (zip_.Open(data, size)) return true;
    qb::DebugLog(L"ui: zip archive refused: %ls", zip_.Error().c_str());
    return false;
}

bool SResProviderZip::GetRawBuffer(const std::wstring&, const std::wstring& name, std::vector<uint8_t>& out)
{
    if (zip_.Read(name, out)) return true;
    // A name the archive lacks fails silently, since another provider may have it; an entry that
    // is present but can't be read is logged.
    if (zip_.Contains(name)) qb::DebugLog(L"ui: %ls", zip_.Error().c_str());
    return false;
}

bool SResProviderZip::HasResource(const std::wstring&, const std::wstring& name) { return zip_.Contains(name); }

} // namespace qbui
