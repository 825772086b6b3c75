/*
 * Writes and removes the server's registry entries and the registration of its type library.
 * RegisterServer and UnregisterServer start alike: LoadServerScripts finds the module's path,
 * builds the replacements from it and parses both script resources, then ScopedRoots picks the key
 * that class entries go under. The application id script, the class script and the type library
 * are handled in that order. Registration stops at the first failure and rolls back, while removal
 * carries on and returns the first failure it met.
 */
#include "Registrar.h"

#include "foundation/Win32Handles.h"

#include <oleauto.h>
#include <cwchar>

namespace broker {
namespace {

const wchar_t kServerAppId[] = L"{9FD1F6B6-A56D-4BCB-87E2-D03AC70661FC}";

// Per-user registration writes the classes under HKCU\Software\Classes.
class ScopedRoots {
public:
    // The machine scope keeps the default roots and a status of ERROR_SUCCESS. The user scope can
    // fail to open its key, so check Status before using Roots.
    explicit ScopedRoots(RegistrationScope scope)
    {
        if (scope == RegistrationScope::User) {
            status_ = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                      nullptr, userClasses_.put(), nullptr);
            roots_.classesRoot = userClasses_.get();
        }
    }
    HRESULT Status() const { return status_ == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status_); }
    const RegistryRoots& Roots() const { return roots_; }

private:
    // Owns the key that roots_.classesRoot refers to, so the roots must not be used after this
    // object is gone.
    qb::UniqueRegKey userClasses_;
    RegistryRoots roots_;
    LSTATUS status_ = ERROR_SUCCESS;
};

using RegisterTypeLibForUserFn = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnRegisterTypeLibForUserFn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

// The per-user functions are not declared by every SDK and missing from old
// systems: looked up at run time, with the machine-wide ones as fallback.
FARPROC OleAutFunction(const char* name)
{
    // GetModuleHandleW takes no reference, so there is nothing to free. Both callers have already
    // been through LoadTypeLibEx, which lives in this DLL, so it is loaded by then.
    HMODULE oleaut = GetModuleHandleW(L"oleaut32.dll");
    return oleaut ? GetProcAddress(oleaut, name) : nullptr;
}

HRESULT RegisterTypeLibrary(const std::wstring& path, RegistrationScope scope)
{
    qb::ComPtr<ITypeLib> library;
    // REGKIND_NONE loads the library without registering it, which leaves the choice of scope to
    // the calls below.
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put());
    if (FAILED(hr)) return hr;
    // The registration functions take a non-const string, so they get a writable copy.
    std::wstring fullPath = path;
    if (scope == RegistrationScope::User) {
        auto registerForUser = reinterpret_cast<RegisterTypeLibForUserFn>(
            reinterpret_cast<void*>(OleAutFunction("RegisterTypeLibForUser")));
        if (registerForUser) return registerForUser(library.get(), fullPath.data(), nullptr);
    }
    return RegisterTypeLib(library.get(), fullPath.data(), nullptr);
}

bool TypeLibraryRegistered(const TLIBATTR& attr)
{
    // A GUID string takes 38 characters and a terminating zero. The longest path built below is 56
    // characters, with four hexadecimal digits for each version part.
    wchar_t guid[40];
    if (!StringFromGUID2(attr.guid, guid, 40)) return false;
    // Versions are written in hexadecimal under the library's key.
    wchar_t path[80];
    // Version 1.10 is looked up as 1.a. HKEY_CLASSES_ROOT merges machine and user classes, so one
    // lookup serves both scopes.
    swprintf(path, 80, L"TypeLib\\%ls\\%x.%x", guid, attr.wMajorVerNum, attr.wMinorVerNum);
    qb::UniqueRegKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

HRESULT UnregisterTypeLibrary(const std::wstring& path, RegistrationScope scope)
{
    qb::ComPtr<ITypeLib> library;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put());
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    if (FAILED(hr = library->GetLibAttr(&attr))) return hr;
    // The attributes belong to the library and are gone after ReleaseTLibAttr, so they are copied
    // first.
    TLIBATTR copy = *attr;
    library->ReleaseTLibAttr(attr);
    // Nothing registered is nothing to remove (the system's answer for that
    // case differs between versions).
    if (!TypeLibraryRegistered(copy)) return S_OK;
    if (scope == RegistrationScope::User) {
        auto unregisterForUser = reinterpret_cast<UnRegisterTypeLibForUserFn>(
            reinterpret_cast<void*>(OleAutFunction("UnRegisterTypeLibForUser")));
        if (unregisterForUser) {
            hr = unregisterForUser(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind);
        } else {
            hr = UnRegisterTypeLib(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind);
        }
    } else {
        hr = UnRegisterTypeLib(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind);
    }
    return hr;
}

struct ServerScripts {
    std::wstring path;
    RegistryScript appId;
    RegistryScript classes;
};

// Both scripts are parsed before either is applied, so a malformed one
// leaves the registry as it was.
HRESULT LoadServerScripts(HMODULE module, ServerScripts* scripts)
{
    scripts->path = ModulePath(module);
    // HRESULT_FROM_WIN32(0) would be S_OK, so a missing error code is replaced to keep this a
    // failure.
    if (scripts->path.empty()) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_INVALID_DATA);
    Replacements replacements = ServerReplacements(scripts->path);
    HRESULT hr = LoadRegistryScript(module, kAppIdScriptId, replacements, &scripts->appId);
    if (SUCCEEDED(hr)) hr = LoadRegistryScript(module, kClassScriptId, replacements, &scripts->classes);
    return hr;
}

} // namespace

std::wstring ModulePath(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A path that was cut returns the full buffer size, so a smaller length means a complete
        // path. The buffer doubles from 260 up to 33280 characters; a path that does not fit even
        // then gives an empty result.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

Replacements ServerReplacements(const std::wstring& modulePath)
{
    // MODULE carries its own double quotes, so a path with spaces stays one argument in a command
    // line; MODULE_RAW is for places where the quotes would become part of the path.
    return {
        {L"APPID", kServerAppId},
        {L"MODULE", L"\"" + modulePath + L"\""},
        {L"MODULE_RAW", modulePath},
    };
}

HRESULT LoadRegistryScript(HMODULE module, int id, const Replacements& replacements, RegistryScript* script)
{
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (!resource) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    HGLOBAL loaded = LoadResource(module, resource);
    DWORD size = SizeofResource(module, resource);
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    // Left in, the UTF-8 byte order mark would reach the parser as a character before the first
    // root name.
    if (size >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF && static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF) {
        bytes += 3;
        size -= 3;
    }
    std::wstring text;
    // MultiByteToWideChar fails on a length of zero, so an empty resource skips it and parses to a
    // script without blocks.
    if (size > 0) {
        // The first call measures and the second converts. Bytes that are not valid UTF-8 make the
        // first return 0, which is reported as a syntax error.
        int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), nullptr, 0);
        if (length <= 0) return kScriptSyntaxError;
        text.resize(length);
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), text.data(), length);
    }
    return ParseRegistryScript(text, replacements, script);
}

HRESULT RegisterServer(HMODULE module, RegistrationScope scope)
{
    ServerScripts scripts;
    HRESULT hr = LoadServerScripts(module, &scripts);
    if (FAILED(hr)) return hr;
    ScopedRoots roots(scope);
    if (FAILED(hr = roots.Status())) return hr;

    hr = ApplyRegistryScript(scripts.appId, roots.Roots());
    if (SUCCEEDED(hr)) {
        hr = ApplyRegistryScript(scripts.classes, roots.Roots());
        if (SUCCEEDED(hr)) hr = RegisterTypeLibrary(scripts.path, scope);
        // Applying can stop halfway, so the script that failed is removed too. The removal's own
        // result is dropped so that hr still holds the original failure.
        if (FAILED(hr)) (void)RemoveRegistryScript(scripts.classes, roots.Roots());
    }
    if (FAILED(hr)) (void)RemoveRegistryScript(scripts.appId, roots.Roots());
    return hr;
}

HRESULT UnregisterServer(HMODULE module, RegistrationScope scope)
{
    ServerScripts scripts;
    HRESULT hr = LoadServerScripts(module, &scripts);
    if (FAILED(hr)) return hr;
    ScopedRoots roots(scope);
    if (FAILED(hr = roots.Status())) return hr;

    // Later steps run even when an earlier one fails, so one stubborn key does not leave the rest
    // registered; result keeps the first failure.
    HRESULT result = RemoveRegistryScript(scripts.appId, roots.Roots());
    hr = RemoveRegistryScript(scripts.classes, roots.Roots());
    if (SUCCEEDED(result)) result = hr;
    hr = UnregisterTypeLibrary(scripts.path, scope);
    if (SUCCEEDED(result)) result = hr;
    return result;
}

} // namespace broker
