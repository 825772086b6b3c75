/*
 * Finds the web engine's executable and translates file addresses between Windows and Unix form
 * when the program runs under Wine. FindBrowser takes the engine named in the environment, then
 * registered and installed Windows browsers, then Linux ones under Wine. FileUrlForEngine and
 * FileUrlFromEngine are the two directions of the translation, built on the same splitting and
 * encoding helpers; outside Wine both return the address as it came. Nothing is cached, so each
 * call looks at the system afresh.
 */
#include "webengine/BrowserLocator.h"

#include <windows.h>

#include "foundation/Text.h"
#include "foundation/Win32Handles.h"

#include <algorithm>
#include <cctype>

namespace qbwke {
namespace {

// False for a folder as well as for a path whose attributes cannot be read.
bool IsFile(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An unset, empty or too long variable gives an empty text, so callers have one case to handle.
std::wstring Environment(const wchar_t* name)
{
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
    // When the buffer is too small, the call returns the size it needs and not a length; building
    // a string from that would read past the buffer.
    return n > 0 && n < std::size(buffer) ? std::wstring(buffer, n) : std::wstring();
}

// The default value of an App Paths key: where the installer put the program.
std::wstring AppPath(const wchar_t* exe)
{
    std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
    // The user's own registration is tried before the machine's.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        wchar_t value[MAX_PATH * 2] = {};
        // One character is held back so that the zeroed buffer stays terminated.
        DWORD size = sizeof(value) - sizeof(wchar_t);
        if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
            std::wstring path = value;
            // A quoted path is cut to what lies between the quotes. Without a closing quote, the
            // count becomes huge and substr takes everything after the first one.
            if (path.size() > 1 && path.front() == L'"') path = path.substr(1, path.find(L'"', 1) - 1);
            // An entry left behind by a removed program fails here, and the next root is tried.
            if (IsFile(path)) return path;
        }
    }
    return {};
}

std::wstring InProgramFolders(const wchar_t* relative)
{
    // In a 32-bit process "ProgramFiles" leads to the x86 folder, so ProgramW6432 is needed to
    // reach the 64-bit one. LOCALAPPDATA covers installations for a single user.
    for (const wchar_t* variable : {L"ProgramFiles(x86)", L"ProgramW6432", L"ProgramFiles", L"LOCALAPPDATA"}) {
        std::wstring folder = Environment(variable);
        if (folder.empty()) continue;
        std::wstring path = folder + L"\\" + relative;
        if (IsFile(path)) return path;
    }
    return {};
}

} // namespace

bool RunningUnderWine()
{
    // Wine's ntdll exports this function and the one in Windows does not, so finding it is the
    // test.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string UnixPathOf(const std::wstring& windowsPath)
{
    using Convert = char*(CDECL*)(const wchar_t*);
    // Looked up at run time, because a direct import would keep the program from loading on
    // Windows, where kernel32 has no such export.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto convert = kernel ? reinterpret_cast<Convert>(reinterpret_cast<void*>(
                                GetProcAddress(kernel, "wine_get_unix_file_name")))
                          : nullptr;
    if (!convert) return {};
    char* unix = convert(windowsPath.c_str());
    if (!unix) return {};
    std::string out = unix;
    // The text was allocated on the process heap and belongs to the caller, so it is copied first
    // and then freed here.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

BrowserChoice FindBrowser()
{
    const bool wine = RunningUnderWine();
    std::wstring explicitPath = Environment(L"QB_WKE_BROWSER");
    // A named engine is final: if the path is not a file, the result is the empty choice and no
    // other browser is searched for, so a mistyped path does not quietly start a different engine.
    if (!explicitPath.empty()) {
        // A Linux path given under Wine is reached through drive Z:.
        if (wine && explicitPath.front() == L'/') {
            // "/opt/engine/chrome" becomes "Z:\opt\engine\chrome". It is returned without a check
            // that the file exists.
            std::wstring windows = L"Z:" + explicitPath;
            for (auto& c : windows)
                if (c == L'/') c = L'\\';
            return {BrowserKind::Linux, windows};
        }
        if (IsFile(explicitPath)) return {BrowserKind::Windows, explicitPath};
        return {};
    }
    for (const wchar_t* exe : {L"msedge.exe", L"chrome.exe"}) {
        std::wstring path = AppPath(exe);
        if (!path.empty()) return {BrowserKind::Windows, path};
    }
    // Reached when no registration led to a file. Every folder is tried for Edge before Chrome is
    // looked for.
    for (const wchar_t* relative : {L"Microsoft\\Edge\\Application\\msedge.exe", L"Google\\Chrome\\Application\\chrome.exe"}) {
        std::wstring path = InProgramFolders(relative);
        if (!path.empty()) return {BrowserKind::Windows, path};
    }
    // Under Wine a Windows browser found above is preferred to these.
    if (wine) {
        for (const wchar_t* path : {L"Z:\\usr\\bin\\chromium-headless-shell", L"Z:\\usr\\bin\\chromium"})
            if (IsFile(path)) return {BrowserKind::Linux, path};
    }
    return {};
}

namespace {

// The scheme may be in any case; an address shorter than seven characters simply does not match.
bool IsFileUrl(const std::wstring& url) { return qb::ToLower(url.substr(0, 7)) == L"file://"; }

// Encodes UTF-8 byte by byte: a space becomes "%20" and "%" itself "%25". "/" and ":" stay, so
// that folders and "C:" remain readable as a path.
std::string PercentEncodedPath(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative one is not a valid argument for isalnum and would
    // give a negative index into kHex.
    for (unsigned char c : path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == ':') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// "file:///C:/a%20b/c.html#x" as its path and the part after it.
void SplitFileUrl(const std::wstring& url, std::string& path, std::wstring& rest)
{
    std::wstring body = url.substr(7);
    // The cut comes before decoding, so a "%23" in a file name is not taken for the start of a
    // fragment. `rest` keeps its "?" or "#" and its encoding, ready to be put back as it was.
    size_t end = body.find_first_of(L"?#");
    rest = end == std::wstring::npos ? std::wstring() : body.substr(end);
    body = body.substr(0, end);
    // "server/share/x" becomes "/share/x", and a host without a slash leaves an empty path.
    if (!body.empty() && body[0] != L'/') body = body.substr(std::min(body.find(L'/'), body.size()));  // a host
    path = PercentDecoded(qb::WideToUtf8(body));
}

} // namespace

std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
        // An escape that is cut short or has other characters, such as "%4" at the end or "%zz",
        // is kept as it stands. Decoded text is not looked at again, so "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::wstring FileUrlForEngine(const std::wstring& url)
{
    if (!IsFileUrl(url) || !RunningUnderWine()) return url;
    std::string path;
    std::wstring rest;
    SplitFileUrl(url, path, rest);
    // "/C:/dir/x.html" is a Windows path; the Linux engine wants its Unix name.
    if (path.size() < 3 || path[0] != '/' || path[2] != ':') return url;
    // Dropping the leading slash turns "/C:/a b/c.html" into "C:/a b/c.html", a form that can be
    // converted.
    std::wstring windows = qb::Utf8ToWide(path.substr(1));
    for (auto& c : windows)
        if (c == L'/') c = L'\\';
    std::string unix = UnixPathOf(windows);
    // Without a Unix name the address goes on unchanged instead of being lost.
    if (unix.empty()) return url;
    // Two slashes are enough here, as the Unix path brings its own leading one.
    return L"file://" + qb::Utf8ToWide(PercentEncodedPath(unix)) + rest;
}

std::wstring FileUrlFromEngine(const std::wstring& url)
{
    if (!IsFileUrl(url) || !RunningUnderWine()) return url;
    using Convert = wchar_t*(CDECL*)(const char*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto convert = kernel ? reinterpret_cast<Convert>(reinterpret_cast<void*>(
                                GetProcAddress(kernel, "wine_get_dos_file_name")))
                          : nullptr;
    std::string path;
    std::wstring rest;
    SplitFileUrl(url, path, rest);
    // A path with a drive letter, such as "/C:/dir/x.html", is in Windows form already and needs
    // no conversion.
    if (!convert || path.empty() || path[0] != '/' || (path.size() > 2 && path[2] == ':')) return url;
    wchar_t* dos = convert(path.c_str());
    if (!dos) return url;
    std::wstring windows = dos;
    // Freed here for the same reason as in UnixPathOf.
    HeapFree(GetProcessHeap(), 0, dos);
    // Back as the program writes it: "file:///C:/dir/x.html".
    if (windows.rfind(L"\\\\?\\", 0) == 0) windows = windows.substr(4);
    for (auto& c : windows)
        if (c == L'\\') c = L'/';
    std::string encoded = PercentEncodedPath(qb::WideToUtf8(windows));
    // Three slashes, because "C:/dir/x.html" has no leading one.
    return L"file:///" + qb::Utf8ToWide(encoded) + rest;
}

std::wstring MissingBrowserAdvice()
{
    // The same test that lets FindBrowser accept Linux engines, so the advice names something the
    // search can find.
    if (RunningUnderWine())
        return L"\u6ca1\u6709\u627e\u5230\u7f51\u9875\u5f15\u64ce\u3002\n"
               L"No web engine was found. Install Debian's package chromium-headless-shell "
               L"(apt-get install chromium-headless-shell), or name an engine in QB_WKE_BROWSER.";
    return L"\u6ca1\u6709\u627e\u5230\u7f51\u9875\u5f15\u64ce\u3002\u8bf7\u5b89\u88c5 Microsoft Edge \u6216 Google Chrome\u3002\n"
           L"No web engine was found. Install Microsoft Edge or Google Chrome, or name an engine in QB_WKE_BROWSER.";
}

} // namespace qbwke
