/*
 * Fetches one URL into a file with blocking WinHTTP calls. The URL is split into host and object,
 * then session, connection and request are opened, each from the one before, and a loop moves the
 * body to the file block by block. After the split, success and failure leave through the same
 * cleanup, and total carries the outcome: -1 until a response has arrived, then the count of bytes
 * read, and -1 again if a read fails.
 */
#include "BareDownload.h"

#include <windows.h>
#include <winhttp.h>

#include <vector>

long long BareDownload(const std::wstring& url, const std::wstring& path)
{
    URL_COMPONENTS c{};
    c.dwStructSize = sizeof(c);
    // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into url and a length.
    // Those parts are not null-terminated, so the strings below are built from both.
    c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &c)) return -1;
    std::wstring host(c.lpszHostName, c.dwHostNameLength);
    std::wstring object(c.lpszUrlPath, c.dwUrlPathLength);
    // The query comes back apart from the path and has to be joined on again: "/data?size=5"
    // arrives as "/data" and "?size=5".
    if (c.lpszExtraInfo) object.append(c.lpszExtraInfo, c.dwExtraInfoLength);

    long long total = -1;
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connect = session ? WinHttpConnect(session, host.c_str(), c.nPort, 0) : nullptr;
    HINTERNET request = connect ? WinHttpOpenRequest(connect, L"GET", object.c_str(), nullptr, nullptr, nullptr, 0)
                                : nullptr;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (request && file != INVALID_HANDLE_VALUE && WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr)) {
        std::vector<char> buffer(1 << 20);
        total = 0;
        for (;;) {
            DWORD got = 0, written = 0;
            if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
                total = -1;
                break;
            }
            // A successful read of zero bytes marks the end of the body.
            if (got == 0) break;
            WriteFile(file, buffer.data(), got, &written, nullptr);
            total += got;
        }
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (request) WinHttpCloseHandle(request);
    if (connect) WinHttpCloseHandle(connect);
    if (session) WinHttpCloseHandle(session);
    return total;
}
