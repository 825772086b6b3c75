#pragma once
#include <string>

// The platform's own speed: one WinHTTP request, 1 MiB WinHttpReadData reads
// straight into a file, nothing else. Returns the bytes written, -1 on failure.
long long BareDownload(const std::wstring& url, const std::wstring& path);
